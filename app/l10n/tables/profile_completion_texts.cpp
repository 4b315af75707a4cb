/*
 * Supplies the three-language wording for the required profile form, its birthday dialog and the
 * music-profile choices. The rows are constants in a private array, exposed through one accessor.
 * Full month names and short weekday names have a row each, so a date's words are translated one
 * at a time.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The required profile form, its birthday dialog and the music-profile options.
constexpr L10nEntry profileCompletionTextRows[] = {
    // Music-profile options.
    { "Producer", "프로듀서", "プロデューサー" },
    { "Artist", "아티스트", "アーティスト" },
    { "Songwriter", "작곡가", "ソングライター" },
    { "Audio engineer", "오디오 엔지니어", "オーディオエンジニア" },
    { "Student", "학생", "学生" },
    { "Music enthusiast", "음악 애호가", "音楽愛好家" },
    { "Beginner", "입문자", "初心者" },
    { "Make music for work", "업무용 음악 제작", "仕事で音楽を作る" },

    // The form.
    { "Username", "사용자 이름", "ユーザー名" },
    { "Birthday (yyyy.mm.dd)", "생일 (yyyy.mm.dd)", "誕生日 (yyyy.mm.dd)" },
    { "Select birthday", "생일 선택", "誕生日を選択" },
    { "Clear", "지우기", "クリア" },
    { "Generate username", "사용자 이름 생성", "ユーザー名を生成" },
    { "What describes you best?", "나를 가장 잘 설명하는 것은?", "あなたに最も当てはまるものは？" },
    { "Select one", "하나를 선택하세요", "1つ選択してください" },
    { "Bio", "소개", "自己紹介" },
    { "Tell people a bit about yourself", "자신을 간단히 소개해 주세요", "自分について少し紹介してください" },
    { "Done", "완료", "完了" },
    { "Please agree to the Terms of Service and Privacy Policy.", "서비스 약관과 개인정보 처리방침에 동의해 주세요.",
      "利用規約とプライバシーポリシーに同意してください。" },
    { "You must be at least 13 years old to use Tramelo.", "Tramelo는 만 13세 이상만 사용할 수 있습니다.",
      "Tramelo を利用するには13歳以上である必要があります。" },
    { "Please choose what you use Tramelo for.", "Tramelo를 어떤 용도로 사용하는지 선택해 주세요.", "Tramelo の利用目的を選んでください。" },
    { "Bio must be 160 characters or fewer.", "소개는 160자 이하여야 합니다.", "自己紹介は160文字以内にしてください。" },
    { "Tramelo could not finish creating your account. Please try again.", "Tramelo 계정 생성을 완료하지 못했습니다. 다시 시도해 주세요.",
      "Tramelo のアカウント作成を完了できませんでした。もう一度お試しください。" },

    // The birthday dialog's weekdays.
    { "Sun", "일", "日" },
    { "Mon", "월", "月" },
    { "Tue", "화", "火" },
    { "Wed", "수", "水" },
    { "Thu", "목", "木" },
    { "Fri", "금", "金" },
    { "Sat", "토", "土" },

    // Its months and their steps.
    { "January", "1월", "1月" },
    { "February", "2월", "2月" },
    { "March", "3월", "3月" },
    { "April", "4월", "4月" },
    { "May", "5월", "5月" },
    { "June", "6월", "6月" },
    { "July", "7월", "7月" },
    { "August", "8월", "8月" },
    { "September", "9월", "9月" },
    { "October", "10월", "10月" },
    { "November", "11월", "11月" },
    { "December", "12월", "12月" },
    { "Previous month", "이전 달", "前の月" },
    { "Next month", "다음 달", "次の月" },
};
} // namespace

// The limits 13 and 160 are written into the sentences and are not markers, so a changed limit
// means editing all three columns. The wording is inclusive in each language: a bio of 160
// characters fits and one of 161 does not, and a user aged exactly 13 is old enough.
std::span<const L10nEntry> l10nProfileCompletionTexts()
{
    // Monday is "월" and "月", the same sign that ends every month name, as in "1월" and "1月"; the
    // number is what tells them apart.
    return profileCompletionTextRows;
}

} // namespace tramelo
