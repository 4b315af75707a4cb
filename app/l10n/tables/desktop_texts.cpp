#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts the desktop shows outside the window: the file type of project bundles.
constexpr L10nEntry desktopTexts[] = {
    { "Tramelo Project", "Tramelo 프로젝트", "Tramelo プロジェクト" },
};
} // namespace

std::span<const L10nEntry> l10nDesktopTexts()
{
    return desktopTexts;
}

} // namespace tramelo
