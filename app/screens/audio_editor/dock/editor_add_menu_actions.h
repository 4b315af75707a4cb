#pragma once

// The add menu's actions and width. A stand-in under the kit's names until
// the kit's add menu lands; the panel reads them only through these names.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

struct DawAddMenuActionConfig
{
    std::string id;
    std::string title;
    std::optional<std::string> subtitle;
    bool showCount = false;
};

// "audio", "instrument", "group_rows", "sample_browser", titles and subtitles
// untranslated; rowCount is the number of rows a grouping would take.
std::vector<DawAddMenuActionConfig> buildDawAddMenuActions(bool rowGroupingSelectionActive, std::int64_t rowCount, bool compact);

// 230 when compact, else 288, within [0, available].
double resolveDawAddMenuWidth(bool compact, double availableWidth) noexcept;

} // namespace tramelo::widgets
