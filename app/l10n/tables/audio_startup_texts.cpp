#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The card shown when audio could not start for a project.
constexpr L10nEntry audioStartupTexts[] = {
    { "Audio couldn't start.", "오디오를 시작할 수 없습니다.", "オーディオを開始できませんでした。" },
    { "Audio is unavailable, so this project has not loaded. Your saved project remains unchanged.",
      "오디오를 사용할 수 없어 이 프로젝트를 불러오지 않았습니다. 저장된 프로젝트는 변경되지 않았습니다.",
      "オーディオを利用できないため、このプロジェクトは読み込まれていません。保存済みのプロジェクトは変更されていません。" },
    { "Retry", "다시 시도", "再試行" },
    { "Back", "뒤로", "戻る" },
};
} // namespace

std::span<const L10nEntry> l10nAudioStartupTexts()
{
    return audioStartupTexts;
}

} // namespace tramelo
