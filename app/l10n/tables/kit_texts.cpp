/*
 * Supplies the three-language wording that the shared UI kit shows by itself, as constant rows
 * behind one read-only accessor.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts the shared UI kit shows itself: dialogs, dropdowns, shell navigation.
constexpr L10nEntry kitTexts[] = {
    { "OK", "확인", "OK" },
    { "No", "아니요", "いいえ" },
    { "Close", "닫기", "閉じる" },
    { "Dismiss", "닫기", "閉じる" },
    { "Dismiss dropdown", "드롭다운 닫기", "ドロップダウンを閉じる" },
    { "Home", "홈", "ホーム" },
    { "Demos", "데모", "デモ" },
    { "Projects", "프로젝트", "プロジェクト" },
    { "Account", "계정", "アカウント" },
    { "New Project", "새 프로젝트", "新規プロジェクト" },
    { "Creating project…", "프로젝트 만드는 중…", "プロジェクトを作成中…" },
    { "Could not create a new project. Please try again.", "새 프로젝트를 만들 수 없습니다. 다시 시도해 주세요.", "新しいプロジェクトを作成できませんでした。もう一度お試しください。" },
    { "Open", "열기", "開く" },
    { "Parent folder", "상위 폴더", "親フォルダ" },
    { "Files", "파일", "ファイル" },
    { "File name", "파일 이름", "ファイル名" },
    { "A file name can't contain “/” or be “.” or “..”.", "파일 이름에는 “/”를 넣을 수 없고 “.”이나 “..”일 수 없습니다.",
      "ファイル名に「/」は使えず、「.」や「..」にもできません。" },
    { "Replace “{name}”?", "“{name}”을(를) 바꿀까요?", "「{name}」を置き換えますか?" },
    { "A file with this name already exists in this folder. Replacing it overwrites its contents.",
      "이 폴더에 같은 이름의 파일이 이미 있습니다. 바꾸면 그 내용을 덮어씁니다.",
      // Two lines: the kit's text wraps only at spaces.
      "同じ名前のファイルがすでにあります。\n置き換えると内容が上書きされます。" },
    { "Replace", "바꾸기", "置き換える" },
};
} // namespace

// "Close" and "Dismiss" share their Korean and Japanese texts, so they differ in English alone.
// The quotes around {name} are part of each row: song.wav gives "Replace “song.wav”?" but
// "「song.wav」を置き換えますか?".
std::span<const L10nEntry> l10nKitTexts()
{
    // This view refers to static storage, so callers may keep it.
    return kitTexts;
}

} // namespace tramelo
