#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Progress and error texts of cloud projects, also the pieces that
// L10n::cloudProjectMessage assembles.
constexpr L10nEntry cloudProjectTexts[] = {
    { "Publishing mix {current} of {total}…", "믹스 게시 중 ({current}/{total})…", "ミックスを公開中 ({current}/{total})…" },
    { "Publishing mix {current} of {total}: {status}",
      "믹스 게시 중 ({current}/{total}): {status}",
      "ミックスを公開中 ({current}/{total}): {status}" },
    { "Retry in {seconds}s.", "{seconds}초 후 다시 시도합니다.", "{seconds}秒後に再試行します。" },
    { "Upload failed", "업로드 실패", "アップロードに失敗しました" },
    { "Cloud opening was cancelled. Please try again.", "클라우드 열기가 취소되었습니다. 다시 시도해 주세요.",
      "クラウドからのオープンがキャンセルされました。もう一度お試しください。" },
};
} // namespace

std::span<const L10nEntry> l10nCloudProjectTexts()
{
    return cloudProjectTexts;
}

} // namespace tramelo
