#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The signed-in shell, and the failures of sending feedback that its composers show.
constexpr L10nEntry shellTextRows[] = {
    { "Log Out", "로그아웃", "ログアウト" },
    { "Untitled Project", "제목 없는 프로젝트", "無題のプロジェクト" },
    { "Feedback service is unavailable right now.", "지금은 피드백을 보낼 수 없습니다.", "現在フィードバックを送信できません。" },
    { "Session expired. Please sign in again and resend feedback.", "세션이 만료되었습니다. 다시 로그인한 후 피드백을 다시 보내 주세요.",
      "セッションの有効期限が切れました。もう一度サインインしてから、フィードバックを再送信してください。" },
    { "Feedback service is temporarily unavailable. Please try again in a moment.",
      "피드백 서비스를 일시적으로 사용할 수 없습니다. 잠시 후 다시 시도해 주세요.",
      "フィードバックサービスは一時的に利用できません。しばらくしてからもう一度お試しください。" },
    { "Feedback submission failed ({status}).", "피드백을 보내지 못했습니다 ({status}).", "フィードバックを送信できませんでした ({status})。" },
};
} // namespace

std::span<const L10nEntry> l10nShellTexts()
{
    return shellTextRows;
}

} // namespace tramelo
