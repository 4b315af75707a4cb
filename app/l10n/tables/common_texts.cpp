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
    // Why a file could not be written (fileWriteFailureReason).
    { "You don't have permission to write to this folder.", "이 폴더에 쓸 권한이 없습니다.", "このフォルダに書き込む権限がありません。" },
    { "The disk is read-only.", "디스크가 읽기 전용입니다.", "ディスクは読み取り専用です。" },
    { "There is not enough space on the disk.", "디스크 공간이 부족합니다.", "ディスクの空き容量が足りません。" },
    { "The file name is too long.", "파일 이름이 너무 깁니다.", "ファイル名が長すぎます。" },
    { "The file is too large for this disk.", "이 디스크에 저장하기에는 파일이 너무 큽니다.", "このディスクにはファイルが大きすぎます。" },
    // Any other error the system reports by number (fileFailureReason).
    { "The file could not be read or written.", "파일을 읽거나 쓸 수 없습니다.", "ファイルを読み書きできませんでした。" },
    // A folder that could not be made, for any error without a reason above.
    { "The folder could not be created.", "폴더를 만들 수 없습니다.", "フォルダを作成できませんでした。" },
    { "Another running copy of the application is writing into this folder.",
      "실행 중인 다른 애플리케이션이 이 폴더에 쓰고 있습니다.", "実行中の別のアプリケーションがこのフォルダに書き込んでいます。" },
    // Neither HOME nor the password database names the user's home (platform_paths).
    { "Your home folder is unknown, so Tramelo has nowhere private to keep its files.",
      "홈 폴더를 알 수 없어 Tramelo가 파일을 안전하게 보관할 곳이 없습니다.",
      "ホームフォルダが不明なため、Tramelo がファイルを非公開で保存できる場所がありません。" },
    // The edit menu of every text field, which the framework builds; its Cut,
    // Copy, Delete, Undo and Redo are the editor's own rows.
    { "Paste", "붙여넣기", "貼り付け" },
    { "Select All", "모두 선택", "すべて選択" },
};
} // namespace

std::span<const L10nEntry> l10nCommonTexts()
{
    return commonTexts;
}

} // namespace tramelo
