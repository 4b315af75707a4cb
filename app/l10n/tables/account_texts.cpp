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
};
} // namespace

std::span<const L10nEntry> l10nAccountTexts()
{
    return accountTextRows;
}

} // namespace tramelo
