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
    { "Open", "열기", "開く" },
    { "Parent folder", "상위 폴더", "親フォルダ" },
};
} // namespace

std::span<const L10nEntry> l10nKitTexts()
{
    return kitTexts;
}

} // namespace tramelo
