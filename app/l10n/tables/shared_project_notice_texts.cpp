#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Plug-in and rendered-audio notices shown when a project from someone else opens.
constexpr L10nEntry sharedProjectNoticeTexts[] = {
    { "Plugin restore retried. Remaining issues: {count}.",
      "플러그인 복원을 다시 시도했습니다. 남은 문제: {count}개.",
      "プラグインの復元を再試行しました。残りの問題: {count}件。" },
};
} // namespace

std::span<const L10nEntry> l10nSharedProjectNoticeTexts()
{
    return sharedProjectNoticeTexts;
}

} // namespace tramelo
