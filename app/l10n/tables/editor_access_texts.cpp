/*
 * Offers the editor's messages about lost access, draft recovery and saving a copy, as constant
 * rows read through one function. Several sentences differ only in their condition, for example
 * finishing recovery before saving a copy and finishing it before leaving the window, so a row has
 * to be matched on its whole text.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The editor after its project's access changed: the private draft, the viewer's own copy and the account copy.
constexpr L10nEntry editorAccessTexts[] = {
    { "Draft recovery failed; keep this window open and retry recovery.",
      "초안 복구에 실패했습니다. 이 창을 닫지 말고 복구를 다시 시도하세요.",
      "下書きの復元に失敗しました。このウィンドウを開いたまま、復元を再試行してください。" },
    { "Your session changed. Your draft is kept in device recovery.",
      "세션이 변경되었습니다. 초안은 기기 복구에 보관되어 있습니다.",
      "セッションが変更されました。下書きはデバイスの復元に保存されています。" },
    { "Cloud access removed · Save a copy to keep editing",
      "클라우드 접근 권한이 제거됨 · 계속 편집하려면 사본을 저장하세요",
      "クラウドへのアクセスが削除されました · 編集を続けるにはコピーを保存してください" },
    { "View Only · Save a copy to keep editing",
      "보기 전용 · 계속 편집하려면 사본을 저장하세요",
      "閲覧のみ · 編集を続けるにはコピーを保存してください" },
    { "Finish access checking or retry draft recovery before saving a copy.",
      "사본을 저장하기 전에 접근 권한 확인을 마치거나 초안 복구를 다시 시도하세요.",
      "コピーを保存する前に、アクセスの確認を完了するか、下書きの復元を再試行してください。" },
    { "The copy was saved to your projects, but it could not be opened here.",
      "사본이 프로젝트에 저장되었지만 여기에서 열 수 없습니다.",
      "コピーはプロジェクトに保存されましたが、ここでは開けませんでした。" },
    { "Finish draft recovery before saving a copy.",
      "사본을 저장하기 전에 초안 복구를 완료하세요.",
      "コピーを保存する前に、下書きの復元を完了してください。" },
    { "This project cannot be copied from its listen-only version.",
      "이 프로젝트는 듣기 전용 버전에서 복사할 수 없습니다.",
      "このプロジェクトは試聴専用バージョンからはコピーできません。" },
    { "The independent copy was created. Finish draft recovery before leaving this window.",
      "독립 사본이 만들어졌습니다. 이 창을 나가기 전에 초안 복구를 완료하세요.",
      "独立したコピーを作成しました。このウィンドウを離れる前に、下書きの復元を完了してください。" },
};
} // namespace

// Two status rows join a state and an advice with a middle dot, as in "View Only · Save a copy to
// keep editing". The translations keep the same dot, so the two halves stay in the same order in
// the three languages.
std::span<const L10nEntry> l10nEditorAccessTexts()
{
    // The array is private to this source file, which makes this view the way other code reaches
    // it.
    return editorAccessTexts;
}

} // namespace tramelo
