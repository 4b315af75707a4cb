/*
 * Keeps the English, Korean and Japanese wording of the shell's update prompts, about page and
 * feedback form in one constant table and hands it out as a read-only view. A row is one text,
 * with its columns in that language order. Names in braces, such as {version} and {status}, are
 * stored as they stand; the code that shows the text has to fill them in. The table is built at
 * compile time and has no state that changes, so no set-up call has to come first.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The signed-in shell, and the failures of sending feedback that its composers show.
constexpr L10nEntry shellTextRows[] = {
    { "Log Out", "로그아웃", "ログアウト" },
    { "Untitled Project", "제목 없는 프로젝트", "無題のプロジェクト" },
    { "Update Required", "업데이트 필요", "アップデートが必要です" },
    { "Update Available", "업데이트 가능", "アップデートがあります" },
    { "A new version of Tramelo is available.", "새 버전의 Tramelo를 사용할 수 있습니다.", "Tramelo の新しいバージョンがあります。" },
    { "This version of Tramelo is no longer supported. Please update to continue.",
      "이 버전의 Tramelo는 더 이상 지원되지 않습니다. 계속하려면 업데이트해 주세요.",
      "このバージョンの Tramelo はサポートが終了しました。続けるにはアップデートしてください。" },
    { "Current version: {version}", "현재 버전: {version}", "現在のバージョン: {version}" },
    { "Latest version: {version}", "최신 버전: {version}", "最新バージョン: {version}" },
    { "Later", "나중에", "後で" },
    { "Update now", "지금 업데이트", "今すぐアップデート" },
    { "Update link is not configured yet.", "업데이트 링크가 아직 설정되지 않았습니다.", "アップデートのリンクはまだ設定されていません。" },
    { "Unable to open the store right now.", "지금은 스토어를 열 수 없습니다.", "現在ストアを開けません。" },
    { "Unable to open link right now.", "지금은 링크를 열 수 없습니다.", "現在リンクを開けません。" },
    { "About Tramelo", "Tramelo 정보", "Tramelo について" },
    { "AI-assisted music production", "AI 기반 음악 제작", "AI アシストの音楽制作" },
    { "Tramelo website", "Tramelo 웹사이트", "Tramelo ウェブサイト" },
    { "App version", "앱 버전", "アプリのバージョン" },
    { "Version {version}", "버전 {version}", "バージョン {version}" },
    { "Checking for updates…", "업데이트 확인 중…", "アップデートを確認中…" },
    { "Version {version} is available", "버전 {version}을 사용할 수 있습니다", "バージョン {version} が利用できます" },
    { "You’re up to date", "최신 버전입니다", "最新の状態です" },
    { "Update Tramelo", "Tramelo 업데이트", "Tramelo をアップデート" },
    { "Check for updates", "업데이트 확인", "アップデートを確認" },
    { "Send Feedback", "피드백 보내기", "フィードバックを送信" },
    { "Feedback", "피드백", "フィードバック" },
    { "Bug Report", "버그 신고", "バグ報告" },
    { "Tell us what is working, missing, or would make this better.", "잘 되는 점, 부족한 점, 더 좋아질 점을 알려 주세요.",
      "うまくいっている点、足りない点、改善できる点を教えてください。" },
    { "Describe the bug, what you expected, and what happened.", "버그와 기대한 동작, 실제로 일어난 일을 설명해 주세요.",
      "バグの内容、期待した動作、実際に起きたことを説明してください。" },
    { "Allow Tramelo to respond by email.", "Tramelo가 이메일로 답변하도록 허용합니다.", "Tramelo からのメールでの返信を許可します。" },
    { "Optional. We may follow up using your account email about this submission.",
      "선택 사항입니다. 이 제출 건에 대해 계정 이메일로 연락드릴 수 있습니다.",
      "任意です。この送信内容について、アカウントのメールアドレスにご連絡する場合があります。" },
    { "Sending...", "보내는 중...", "送信中..." },
    { "Thank you for the feedback!", "피드백을 보내 주셔서 감사합니다!", "フィードバックをありがとうございます！" },
    { "Submit", "제출", "送信" },
    { "Thank you for your submission!", "제출해 주셔서 감사합니다!", "ご送信ありがとうございます！" },
    { "Feedback service is unavailable right now.", "지금은 피드백을 보낼 수 없습니다.", "現在フィードバックを送信できません。" },
    { "Session expired. Please sign in again and resend feedback.", "세션이 만료되었습니다. 다시 로그인한 후 피드백을 다시 보내 주세요.",
      "セッションの有効期限が切れました。もう一度サインインしてから、フィードバックを再送信してください。" },
    { "Feedback service is temporarily unavailable. Please try again in a moment.",
      "피드백 서비스를 일시적으로 사용할 수 없습니다. 잠시 후 다시 시도해 주세요.",
      "フィードバックサービスは一時的に利用できません。しばらくしてからもう一度お試しください。" },
    { "Feedback submission failed ({status}).", "피드백을 보내지 못했습니다 ({status}).", "フィードバックを送信できませんでした ({status})。" },
};
} // namespace

// A translation must keep the brace names spelled as in the English column: with version 2.1.0,
// "Latest version: {version}" becomes "Latest version: 2.1.0", and a renamed brace would stay
// visible in that language. Punctuation is part of the text too. "Sending..." ends in three dots,
// while "Checking for updates…" ends in a single ellipsis character and "You’re up to date" has a
// curly apostrophe, so an exact comparison with a plain ASCII spelling fails.
std::span<const L10nEntry> l10nShellTexts()
{
    // The span takes its length from the array, so a new row needs no count changed here.
    return shellTextRows;
}

} // namespace tramelo
