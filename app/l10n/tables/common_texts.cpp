#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts many screens share.
constexpr L10nEntry commonTexts[] = {
    { "Try again", "다시 시도", "再試行" },
    { "Track", "트랙", "トラック" },
    { "{count} reply", "답글 {count}개", "返信{count}件" },
    { "{count} replies", "답글 {count}개", "返信{count}件" },
    { "Recording {number}", "녹음 {number}", "録音 {number}" },
    { "Save as “{name}” instead?", "대신 “{name}”(으)로 저장할까요?", "代わりに「{name}」として保存しますか?" },
};
} // namespace

std::span<const L10nEntry> l10nCommonTexts()
{
    return commonTexts;
}

} // namespace tramelo
