/*
 * Supplies the wording of the signed-out pages in English, Korean and Japanese, from the first
 * greeting to the user name rules, as a constant table behind one accessor. The groups follow the
 * pages a person passes through, but the grouping lives in comments alone: the caller receives one
 * flat run of rows. Some rows are whole messages, some are pieces of a sentence that the page sets
 * side by side, and some carry {email} or {provider} for the caller to fill. The rules the texts
 * describe, such as lengths and permitted characters, are not enforced here.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The signed-out pages: sign-in, create account, their sheets, social
// sign-in and the user name rules.
constexpr L10nEntry signInScreenTextRows[] = {
    // Kit.
    { "Welcome to", "환영합니다", "ようこそ" },
    { "Fast, AI-assisted music production", "AI와 함께하는 빠른 음악 제작", "AI がサポートする、すばやい音楽制作" },
    { "Email or Username", "이메일 또는 사용자 이름", "メールアドレスまたはユーザー名" },
    { "Password", "비밀번호", "パスワード" },
    { "Language", "언어", "言語" },
    { "Show password", "비밀번호 표시", "パスワードを表示" },
    { "Hide password", "비밀번호 숨기기", "パスワードを非表示" },

    // Sign-in.
    { "Forgot password?", "비밀번호를 잊으셨나요?", "パスワードをお忘れですか？" },
    { "Sign In", "로그인", "サインイン" },
    { "Signing In...", "로그인 중...", "サインインしています..." },
    { "Or continue with", "또는 다음으로 계속", "または次の方法で続行" },
    { "Continue with Google", "Google로 계속", "Google で続行" },
    { "Continue with Kakao", "Kakao로 계속", "Kakao で続行" },
    { "Enter verification code", "인증 코드 입력", "確認コードを入力" },
    { "Please enter a valid email or username.", "올바른 이메일 또는 사용자 이름을 입력해 주세요.", "有効なメールアドレスまたはユーザー名を入力してください。" },
    { "Please enter your password.", "비밀번호를 입력해 주세요.", "パスワードを入力してください。" },

    // Create account.
    { "Email", "이메일", "メールアドレス" },
    { "Confirmation code", "확인 코드", "確認コード" },
    { "Confirm Password", "비밀번호 확인", "パスワードの確認" },
    { "Resend code", "코드 다시 보내기", "コードを再送信" },
    { "Next", "다음", "次へ" },
    { "Confirmation code sent!", "확인 코드를 보냈습니다!", "確認コードを送信しました！" },
    { "Confirmation code will be sent to your email inbox.", "확인 코드가 이메일 받은편지함으로 전송됩니다.", "確認コードがメールの受信トレイに送信されます。" },
    { "I agree to receive marketing and promotional material.", "마케팅 및 홍보 자료 수신에 동의합니다.", "マーケティングおよびプロモーション資料の受け取りに同意します。" },
    { "I agree to Tramelo's", "Tramelo의 다음에 동의합니다:", "Tramelo の次の内容に同意します:" },
    { "terms", "이용약관", "利用規約" },
    { "and", "및", "および" },
    { "privacy policy", "개인정보 처리방침", "プライバシーポリシー" },
    // The sentence's closing mark, after the last link.
    { ".", ".", "。" },
    { "Agree to all.", "모두 동의합니다.", "すべてに同意します。" },
    { "Please enter a valid email address.", "올바른 이메일 주소를 입력해 주세요.", "有効なメールアドレスを入力してください。" },
    { "Please enter the confirmation code.", "확인 코드를 입력해 주세요.", "確認コードを入力してください。" },
    { "Passwords do not match.", "비밀번호가 일치하지 않습니다.", "パスワードが一致しません。" },
    { "Could not open this link right now.", "지금은 이 링크를 열 수 없습니다.", "現在このリンクを開けません。" },

    // Verification and password sheets.
    { "Verify your email", "이메일 인증", "メールアドレスの確認" },
    { "Enter the code from your email and your password to finish signing in.", "로그인을 마치려면 이메일로 받은 코드와 비밀번호를 입력하세요.",
      "サインインを完了するには、メールに届いたコードとパスワードを入力してください。" },
    { "Enter the verification code sent to your email.", "이메일로 보낸 인증 코드를 입력하세요.", "メールに送信された確認コードを入力してください。" },
    { "Verification Code", "인증 코드", "確認コード" },
    { "Enter code", "코드 입력", "コードを入力" },
    { "Enter your password", "비밀번호 입력", "パスワードを入力" },
    { "name@example.com", "name@example.com", "name@example.com" },
    { "Verify Email", "이메일 인증", "メールアドレスを確認" },
    { "Verifying...", "인증 중...", "確認しています..." },
    { "Enter a valid email address.", "올바른 이메일 주소를 입력하세요.", "有効なメールアドレスを入力してください。" },
    { "Enter the verification code.", "인증 코드를 입력하세요.", "確認コードを入力してください。" },
    { "Enter your password so Tramelo can finish signing you in after verification.",
      "인증 후 Tramelo가 로그인을 마칠 수 있도록 비밀번호를 입력하세요.", "確認後に Tramelo がサインインを完了できるよう、パスワードを入力してください。" },
    { "Email verified. Your account is ready.", "이메일이 인증되었습니다. 계정이 준비되었습니다.", "メールアドレスが確認されました。アカウントの準備ができました。" },
    { "Verification code resent.", "인증 코드를 다시 보냈습니다.", "確認コードを再送信しました。" },
    { "Reset your password", "비밀번호 재설정", "パスワードのリセット" },
    { "Set password", "비밀번호 설정", "パスワードの設定" },
    { "We will send a verification code to your email.", "이메일로 인증 코드를 보내 드립니다.", "メールに確認コードを送信します。" },
    { "Use the code from email and set a new password.", "이메일로 받은 코드를 사용해 새 비밀번호를 설정하세요.", "メールに届いたコードを使って新しいパスワードを設定してください。" },
    { "New Password", "새 비밀번호", "新しいパスワード" },
    { "At least 8 characters", "8자 이상", "8文字以上" },
    { "Confirm New Password", "새 비밀번호 확인", "新しいパスワードの確認" },
    { "Re-enter password", "비밀번호 다시 입력", "パスワードを再入力" },
    { "Send Reset Code", "재설정 코드 보내기", "リセットコードを送信" },
    { "Update Password", "비밀번호 변경", "パスワードを更新" },
    { "Verification code sent.", "인증 코드를 보냈습니다.", "確認コードを送信しました。" },
    { "Password updated. You can sign in now.", "비밀번호가 변경되었습니다. 이제 로그인할 수 있습니다.", "パスワードを更新しました。サインインできます。" },

    // Social sign-in and the account conflict.
    { "Account already exists", "이미 계정이 있습니다", "アカウントはすでに存在します" },
    { "That social account matches an existing unverified Tramelo account.", "이 소셜 계정은 인증되지 않은 기존 Tramelo 계정과 일치합니다.",
      "このソーシャルアカウントは、未確認の既存の Tramelo アカウントと一致します。" },
    { "That social account matches an existing Tramelo account.", "이 소셜 계정은 기존 Tramelo 계정과 일치합니다.",
      "このソーシャルアカウントは、既存の Tramelo アカウントと一致します。" },
    { "Tramelo already has an unverified account for {email}.", "Tramelo에 이미 인증되지 않은 {email} 계정이 있습니다.",
      "Tramelo にはすでに未確認の {email} のアカウントがあります。" },
    { "Tramelo already has an account for {email} using {provider} sign-in.", "Tramelo에 이미 {provider} 로그인을 사용하는 {email} 계정이 있습니다.",
      "Tramelo にはすでに {provider} でサインインする {email} のアカウントがあります。" },
    { "Finish verifying that email account first, then keep using email sign-in for Tramelo.",
      "먼저 해당 이메일 계정의 인증을 마친 뒤 Tramelo에서 이메일 로그인을 계속 사용하세요.",
      "まずそのメールアカウントの確認を完了し、その後も Tramelo ではメールでサインインしてください。" },
    { "Finish verifying the original email account first. After that, keep using email sign-in for Tramelo.",
      "먼저 원래 이메일 계정의 인증을 마치세요. 그 후 Tramelo에서 이메일 로그인을 계속 사용하세요.",
      "まず元のメールアカウントの確認を完了してください。その後も Tramelo ではメールでサインインしてください。" },
    { "Use Google on the sign-in screen for this account. Tramelo does not auto-merge a confirmed account into a different provider.",
      "이 계정은 로그인 화면에서 Google을 사용하세요. Tramelo는 확인된 계정을 다른 제공자로 자동 병합하지 않습니다.",
      "このアカウントにはサインイン画面で Google を使用してください。Tramelo は確認済みのアカウントを別のプロバイダーに自動で統合しません。" },
    { "This account uses Apple sign-in. Sign in on an Apple device to access this account.",
      "이 계정은 Apple 로그인을 사용합니다. 이 계정에 접근하려면 Apple 기기에서 로그인하세요.",
      "このアカウントは Apple でサインインします。このアカウントには Apple デバイスでサインインしてください。" },
    { "Use Kakao on the sign-in screen for this account. Tramelo does not auto-merge a confirmed account into a different provider.",
      "이 계정은 로그인 화면에서 Kakao를 사용하세요. Tramelo는 확인된 계정을 다른 제공자로 자동 병합하지 않습니다.",
      "このアカウントにはサインイン画面で Kakao を使用してください。Tramelo は確認済みのアカウントを別のプロバイダーに自動で統合しません。" },
    { "Switch to email sign-in. If you forgot the password, use Forgot password for the same email.",
      "이메일 로그인으로 전환하세요. 비밀번호를 잊었다면 같은 이메일로 비밀번호 찾기를 사용하세요.",
      "メールでのサインインに切り替えてください。パスワードを忘れた場合は、同じメールアドレスで「パスワードをお忘れの場合」を使用してください。" },
    { "Switch to email sign-in for this account.", "이 계정은 이메일 로그인으로 전환하세요.", "このアカウントはメールでのサインインに切り替えてください。" },
    { "Use Google Sign-In", "Google 로그인 사용", "Google サインインを使用" },
    { "Use Apple Sign-In", "Apple 로그인 사용", "Apple サインインを使用" },
    { "Use Kakao Sign-In", "Kakao 로그인 사용", "Kakao サインインを使用" },
    { "Use Email Sign-In", "이메일 로그인 사용", "メールでサインイン" },
    { "Forgot Password", "비밀번호 찾기", "パスワードをお忘れの場合" },
    { "Social sign-in backend is not configured in this build. Rebuild with APP_API_BASE_URL before testing Google, Apple, or Kakao sign-in.",
      "이 빌드에는 소셜 로그인 백엔드가 설정되어 있지 않습니다. Google, Apple 또는 Kakao 로그인을 테스트하기 전에 APP_API_BASE_URL로 다시 빌드하세요.",
      "このビルドにはソーシャルサインインのバックエンドが設定されていません。Google、Apple、Kakao のサインインを試す前に APP_API_BASE_URL を指定して再ビルドしてください。" },
    { "Apple sign-in is only supported on Apple platforms in this build.", "이 빌드에서 Apple 로그인은 Apple 플랫폼에서만 지원됩니다.",
      "このビルドでは、Apple サインインは Apple プラットフォームでのみ利用できます。" },
    { "A sign-in is already in progress.", "이미 로그인이 진행 중입니다.", "すでにサインインが進行中です。" },
    { "Desktop sign-in is not configured.", "데스크톱 로그인이 설정되지 않았습니다.", "デスクトップのサインインが設定されていません。" },
    { "The local sign-in callback could not start. Close any other Tramelo sign-in and try again.",
      "로컬 로그인 콜백을 시작할 수 없습니다. 다른 Tramelo 로그인을 닫고 다시 시도하세요.",
      "ローカルのサインインコールバックを開始できませんでした。ほかの Tramelo のサインインを閉じて、もう一度お試しください。" },
    { "Could not open your browser for sign-in.", "로그인을 위해 브라우저를 열 수 없습니다.", "サインインのためにブラウザーを開けませんでした。" },
    { "Social sign-in was cancelled or denied.", "소셜 로그인이 취소되었거나 거부되었습니다.", "ソーシャルサインインがキャンセルまたは拒否されました。" },
    { "Sign-in did not return an authorization code.", "로그인에서 인증 코드를 받지 못했습니다.", "サインインで認可コードが返されませんでした。" },
    { "Sign-in timed out. Please try again.", "로그인 시간이 초과되었습니다. 다시 시도해 주세요.", "サインインがタイムアウトしました。もう一度お試しください。" },
    { "Social sign-in response shape is invalid.", "소셜 로그인 응답 형식이 올바르지 않습니다.", "ソーシャルサインインの応答の形式が正しくありません。" },
    { "Social sign-in response is incomplete.", "소셜 로그인 응답이 불완전합니다.", "ソーシャルサインインの応答が不完全です。" },

    // User names.
    { "Please choose a username.", "사용자 이름을 정해 주세요.", "ユーザー名を選んでください。" },
    { "Username must be 30 characters or fewer.", "사용자 이름은 30자 이하여야 합니다.", "ユーザー名は30文字以内にしてください。" },
    { "That username is reserved.", "예약된 사용자 이름입니다.", "そのユーザー名は予約されています。" },
    { "Username cannot contain repeated separators.", "사용자 이름에 구분 기호를 연속으로 쓸 수 없습니다.", "ユーザー名に区切り文字を連続して使うことはできません。" },
    { "Use lowercase letters, numbers, underscores, or hyphens.", "영문 소문자, 숫자, 밑줄 또는 하이픈을 사용하세요.",
      "英小文字、数字、アンダースコア、ハイフンを使用してください。" },
    { "That username is already taken.", "이미 사용 중인 사용자 이름입니다.", "そのユーザー名はすでに使われています。" },
};
} // namespace

std::span<const L10nEntry> l10nSignInScreenTexts()
{
    // Rows are told apart by their English text, not by a translation: "Please enter the
    // confirmation code." and "Enter the verification code." share one Japanese wording, and
    // "Verify your email" and "Verify Email" share one Korean wording. Some rows also depend on
    // each other. The advice to switch to email sign-in names the button from the "Forgot
    // Password" row in Korean and Japanese, so renaming that button means editing the advice as
    // well. The limits of 8 and 30 characters are plain text in the three columns, so a changed
    // limit has to be edited in each of them.
    return signInScreenTextRows;
}

} // namespace tramelo
