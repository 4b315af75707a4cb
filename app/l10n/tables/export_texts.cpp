#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The export settings' value texts that are translated; format and MP3 mode
// names stay as they are.
constexpr L10nEntry exportTexts[] = {
    { "highest", "최고 품질", "最高音質" },
    { "smaller file", "작은 파일", "小さいファイル" },
    { "Stereo", "스테레오", "ステレオ" },
    { "Mono", "모노", "モノラル" },
    { "Draft (fast)", "초안 (빠름)", "ドラフト (高速)" },
    { "Good", "좋음", "良い" },
    { "Best", "최고", "最高" },
};
} // namespace

std::span<const L10nEntry> l10nExportTexts()
{
    return exportTexts;
}

} // namespace tramelo
