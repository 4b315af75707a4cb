#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the editor chrome's shared controls: dialogs, menus and panels.
constexpr L10nEntry editorChromeTexts[] = {
    { "Apply", "적용", "適用" },
    { "Set gain", "게인 설정", "ゲインを設定" },
    { "Enter a valid number.", "올바른 숫자를 입력하세요.", "有効な数値を入力してください。" },
    { "Master", "마스터", "マスター" },
    { "Show {label} panel", "{label} 패널 보기", "{label}パネルを表示" },
    { "Hide {label} panel", "{label} 패널 숨기기", "{label}パネルを隠す" },
    { "FX", "FX", "FX" },
    { "Mix", "믹스", "ミックス" },
    { "Time Signature", "박자표", "拍子記号" },
    { "Project settings", "프로젝트 설정", "プロジェクト設定" },
    { "Rows scrollbar and height", "트랙 스크롤바 및 높이", "トラックのスクロールバーと高さ" },
};
} // namespace

std::span<const L10nEntry> l10nEditorChromeTexts()
{
    return editorChromeTexts;
}

} // namespace tramelo
