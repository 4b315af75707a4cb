#include "app/l10n/l10n_table.h"

#include "app/l10n/tables/l10n_sections.h"

#include <algorithm>

namespace tramelo
{

L10nTable::L10nTable(std::initializer_list<std::span<const L10nEntry>> sections)
{
    for (const auto& section : sections)
        rows.insert(rows.end(), section.begin(), section.end());

    for (const auto& row : rows)
    {
        longestKey = std::max(longestKey, row.english.size());
        if (! english.emplace(row.english, row.english).second)
        {
            repeated.push_back(row.english);
            continue;
        }
        if (! row.korean.empty())
            korean.emplace(row.english, row.korean);
        if (! row.japanese.empty())
            japanese.emplace(row.english, row.japanese);
    }
}

const L10nTable::Map* L10nTable::mapFor(std::string_view languageCode) const noexcept
{
    if (languageCode == "en")
        return &english;
    if (languageCode == "ko")
        return &korean;
    if (languageCode == "ja")
        return &japanese;
    return nullptr;
}

std::optional<std::string_view> L10nTable::find(std::string_view languageCode, std::string_view text) const
{
    const Map* map = mapFor(languageCode);
    if (map == nullptr || text.size() > longestKey)
        return std::nullopt;
    const auto found = map->find(text);
    if (found == map->end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string_view> L10nTable::lookUp(const L10nTable& supplementaryTable, const L10nTable& generalTable,
                                                  std::string_view languageCode, std::string_view text)
{
    if (auto found = supplementaryTable.find(languageCode, text))
        return found;
    if (auto found = generalTable.find(languageCode, text))
        return found;
    return generalTable.find("en", text);
}

const L10nTable& L10nTable::supplementary()
{
    static const L10nTable table { l10nSharedProjectNoticeTexts() };
    return table;
}

const L10nTable& L10nTable::general()
{
    static const L10nTable table {
        l10nCommonTexts(),
        l10nCloudProjectTexts(),
        l10nProjectNoticeTexts(),
        l10nDesktopTexts(),
        l10nProjectLibraryTexts(),
        l10nAudioStartupTexts(),
        l10nKitTexts(),
        l10nEditorNoticeTexts(),
        l10nTempoDetectionTexts(),
        l10nEditorUndoTexts(),
        l10nAccountTexts(),
        l10nShellTexts(),
        l10nSignInScreenTexts(),
        l10nProfileCompletionTexts(),
        l10nProjectsScreenTexts(),
        l10nEditorAccessTexts(),
        l10nEditorChromeTexts(),
        l10nEditorWindowTexts(),
        l10nEditorMeterTexts(),
        l10nEditorDiagnosticsTexts(),
        l10nEditorProjectSettingsTexts(),
        l10nExportTexts(),
        l10nTimelineHeaderTexts(),
        l10nEditorShortcutTexts(),
        l10nTimelineClipTexts(),
        l10nEffectChainTexts(),
        l10nEffectParameterTexts(),
    };
    return table;
}

} // namespace tramelo
