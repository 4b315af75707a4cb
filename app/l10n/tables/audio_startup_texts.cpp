/*
 * Provides the messages and button labels for a project that could not open, as constant rows in
 * English, Korean and Japanese behind one accessor. The rows have no slots, so each text is
 * complete as it stands.
 */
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
    { "This project could not be opened safely. Reopen it to try again.",
      "이 프로젝트를 안전하게 열 수 없습니다. 다시 열어 주세요.",
      "このプロジェクトを安全に開けませんでした。もう一度開き直してください。" },
    { "This project was saved by a newer version of Tramelo. Update Tramelo to open it.",
      "이 프로젝트는 더 새로운 버전의 Tramelo에서 저장되었습니다. 열려면 Tramelo를 업데이트하세요.",
      "このプロジェクトは新しいバージョンの Tramelo で保存されました。開くには Tramelo をアップデートしてください。" },
    { "Some editor services could not be initialized.",
      "일부 편집기 서비스를 초기화하지 못했습니다.",
      "一部のエディターサービスを初期化できませんでした。" },
};
} // namespace

// Gives a view and not a copy: the rows are constants built into the program, so a call allocates
// nothing.
std::span<const L10nEntry> l10nAudioStartupTexts()
{
    // The span takes its length from the array type, so a new row needs no count changed.
    return audioStartupTexts;
}

} // namespace tramelo
