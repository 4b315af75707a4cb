/*
 * Keeps the account wording in a constant array and hands it out through one function as a
 * read-only view. A row gives the English text first, then the Korean, then the Japanese. Password
 * rules come in two forms: short fragments worded to fit the {requirements} slot of one sentence,
 * and full sentences that stand alone. Nothing here fills a slot or picks a language; that is left
 * to the code that reads the rows.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Sign-in, session and account texts, and the HTTP client's failures.
constexpr L10nEntry accountTextRows[] = {
    { "The request could not be started.", "요청을 시작할 수 없습니다.", "リクエストを開始できませんでした。" },
    { "The server's reply was too large.", "서버 응답이 너무 큽니다.", "サーバーの応答が大きすぎます。" },
    { "The server took too long to respond. Please try again.", "서버 응답이 너무 오래 걸립니다. 다시 시도해 주세요.",
      "サーバーの応答に時間がかかりすぎています。もう一度お試しください。" },
    { "Could not reach the server. Please check your connection and try again.",
      "서버에 연결할 수 없습니다. 연결을 확인한 후 다시 시도해 주세요.",
      "サーバーに接続できません。接続を確認してもう一度お試しください。" },
    { "Only secure (https) server addresses can be used.", "보안(https) 서버 주소만 사용할 수 있습니다.",
      "安全な (https) サーバーアドレスのみ使用できます。" },
    { "Network error. Please check your connection and try again.", "네트워크 오류입니다. 연결을 확인한 후 다시 시도해 주세요.",
      "ネットワークエラーです。接続を確認してもう一度お試しください。" },
    { "APP_API_BASE_URL is not configured for authentication.", "인증용 APP_API_BASE_URL이 설정되지 않았습니다.",
      "認証用の APP_API_BASE_URL が設定されていません。" },
    { "The sign-in server address must use https. Please check the app's server setting.",
      "로그인 서버 주소는 https를 사용해야 합니다. 앱의 서버 설정을 확인해 주세요.",
      "サインインサーバーのアドレスは https である必要があります。アプリのサーバー設定を確認してください。" },
    { "The server sent a reply that could not be read. Please try again later.",
      "서버가 읽을 수 없는 응답을 보냈습니다. 잠시 후 다시 시도해 주세요.",
      "サーバーから読み取れない応答が返されました。しばらくしてからもう一度お試しください。" },

    // The authentication gate.
    { "Sign in", "로그인", "サインイン" },
    { "Create account", "계정 만들기", "アカウント作成" },
    { "Complete your profile", "프로필을 완성하세요", "プロフィールを完成させてください" },
    { "Signed in", "로그인됨", "サインイン済み" },
    { "Loading your account", "계정을 불러오는 중", "アカウントを読み込んでいます" },
    { "Finishing setup", "설정 마무리 중", "セットアップを完了しています" },
    { "Almost there...", "거의 다 됐어요...", "もう少しです..." },
    { "Preparing your account...", "계정을 준비하는 중...", "アカウントを準備しています..." },
    { "Checking your sign-in...", "로그인 정보를 확인하는 중...", "サインインを確認しています..." },
    { "We are getting everything ready for you.", "모든 준비를 하고 있어요.", "すべての準備を進めています。" },

    // Password rules.
    { "Use {requirements}.", "{requirements}을(를) 포함하세요.", "{requirements}を使用してください。" },
    { "at least {minLength} characters", "{minLength}자 이상", "{minLength}文字以上" },
    { "an uppercase letter", "대문자", "大文字" },
    { "a lowercase letter", "소문자", "小文字" },
    { "a number", "숫자", "数字" },
    { "a symbol", "기호", "記号" },
    { "Password must be at least 8 characters.", "비밀번호는 8자 이상이어야 합니다.", "パスワードは8文字以上にしてください。" },
    { "Password must include an uppercase letter.", "비밀번호에 대문자를 포함해야 합니다.", "パスワードには大文字を含めてください。" },
    { "Password must include a lowercase letter.", "비밀번호에 소문자를 포함해야 합니다.", "パスワードには小文字を含めてください。" },
    { "Password must include a number.", "비밀번호에 숫자를 포함해야 합니다.", "パスワードには数字を含めてください。" },
    { "Password must include a symbol.", "비밀번호에 기호를 포함해야 합니다.", "パスワードには記号を含めてください。" },
};
} // namespace

// The minimum password length is a slot in one row and fixed text in another. With minLength 10
// the fragment reads "at least 10 characters", but the full sentence still says 8 in its three
// languages, so a new limit means editing that row too. Slot names such as {minLength} are spelled
// alike in the three columns and must stay so.
std::span<const L10nEntry> l10nAccountTexts()
{
    // The array has static storage, so the view stays valid after the return.
    return accountTextRows;
}

} // namespace tramelo
