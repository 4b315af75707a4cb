#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the editor's project settings.
constexpr L10nEntry editorProjectSettingsTexts[] = {
    { "Crossfade", "크로스페이드", "クロスフェード" },
    { "Cut", "자르기", "カット" },
    { "Linear Crossfade", "선형 크로스페이드", "リニアクロスフェード" },
    { "Equal Power Crossfade", "등전력 크로스페이드", "等パワークロスフェード" },
    { "S-Curve Crossfade", "S자 곡선 크로스페이드", "Sカーブクロスフェード" },
};
} // namespace

std::span<const L10nEntry> l10nEditorProjectSettingsTexts()
{
    return editorProjectSettingsTexts;
}

} // namespace tramelo
