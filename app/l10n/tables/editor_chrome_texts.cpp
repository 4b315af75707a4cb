/*
 * Publishes the labels of the editor's shared controls as one constant array, reached through a
 * single function. Most rows are plain labels, while the panel rows carry a {label} slot and the
 * tempo help is one text spread over three lines.
 */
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
    { "Editor help", "편집기 도움말", "エディターのヘルプ" },
    { "Rows scrollbar and height", "트랙 스크롤바 및 높이", "トラックのスクロールバーと高さ" },
    { "Timeline scrollbar", "타임라인 스크롤바", "タイムラインのスクロールバー" },
    { "Scroll timeline right", "타임라인을 오른쪽으로 스크롤", "タイムラインを右へスクロール" },
    { "Scroll timeline left", "타임라인을 왼쪽으로 스크롤", "タイムラインを左へスクロール" },
    { "Tempo", "템포", "テンポ" },
    { "BPM", "BPM", "BPM" },
    { "No key", "키 없음", "キーなし" },
    { "Tempo and time settings", "템포 및 박자 설정", "テンポと拍子の設定" },
    { "Project Key", "프로젝트 키", "プロジェクトキー" },
    { "Tempo Mode", "템포 모드", "テンポモード" },
    { "Off", "끄기", "オフ" },
    { "Resample", "리샘플", "リサンプル" },
    { "Stretch", "스트레치", "ストレッチ" },
    { "Set Tempo", "템포 설정", "テンポを設定" },
    { "Auto Detect Project BPM", "프로젝트 BPM 자동 감지", "プロジェクトのBPMを自動検出" },
    { "Enter 20.0 to 999.0 BPM", "20.0~999.0 BPM을 입력하세요", "20.0〜999.0 BPMを入力してください" },
    { "Off: Clips ignore project tempo.\nResample: Clips follow tempo and shift pitch.\nStretch: Clips follow tempo and keep pitch.",
      "끄기: 클립이 프로젝트 템포를 따르지 않습니다.\n리샘플: 클립이 템포를 따르고 피치가 바뀝니다.\n스트레치: 클립이 템포를 따르고 피치를 유지합니다.",
      "オフ: クリップはプロジェクトのテンポに従いません。\nリサンプル: クリップはテンポに従い、ピッチが変わります。\nストレッチ: クリップはテンポに従い、ピッチを保ちます。" },
    // The top control pill.
    { "Snap to grid", "그리드에 맞추기", "グリッドにスナップ" },
    { "Timeline tool", "타임라인 도구", "タイムラインツール" },
    { "Quantize", "퀀타이즈", "クオンタイズ" },
    { "Beat", "박", "拍" },
};
} // namespace

// The tempo help repeats the mode names Off, Resample and Stretch, which also have rows of their
// own. Renaming a mode therefore means changing both places in that language, or the help explains
// a name the control no longer shows. The range 20.0 to 999.0 is likewise plain text and does not
// follow a limit set in code.
std::span<const L10nEntry> l10nEditorChromeTexts()
{
    // Identical columns, as for "FX" and "BPM", are full rows too and count towards the length of
    // the span.
    return editorChromeTexts;
}

} // namespace tramelo
