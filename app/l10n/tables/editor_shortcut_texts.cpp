/*
 * Lists the names of shortcut actions, the prompts for remapping them, the mouse and wheel help
 * and two editor preferences, all as constant rows. One function returns the whole array, so the
 * groups are told apart by their text and not by any marker. Key names such as Ctrl, Shift and Alt
 * stay in Latin letters in the three languages, and only the words around them are translated.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the desktop keyboard shortcuts, their dialog and the editor preferences.
constexpr L10nEntry editorShortcutTexts[] = {
    { "Play / Pause", "재생 / 일시정지", "再生 / 一時停止" },
    { "Restart Song", "처음부터 재생", "最初から再生" },
    { "Seek Left 1 Bar", "왼쪽으로 1마디 이동", "1小節左へ移動" },
    { "Seek Right 1 Bar", "오른쪽으로 1마디 이동", "1小節右へ移動" },
    { "Scroll Timeline Left", "타임라인 왼쪽으로 스크롤", "タイムラインを左へスクロール" },
    { "Scroll Timeline Right", "타임라인 오른쪽으로 스크롤", "タイムラインを右へスクロール" },
    { "Toggle Snap to Grid", "그리드 스냅 전환", "グリッドにスナップを切り替え" },
    { "Open File Browser", "파일 브라우저 열기", "ファイルブラウザを開く" },
    { "Add Instrument Clip", "악기 클립 추가", "インストゥルメントクリップを追加" },
    { "Toggle Selected Solo", "선택한 트랙 솔로 전환", "選択トラックのソロを切り替え" },
    { "Toggle Selected Mute", "선택한 트랙 음소거 전환", "選択トラックのミュートを切り替え" },
    { "Select Tool", "선택 도구", "選択ツール" },
    { "Stretch Tool", "늘이기 도구", "ストレッチツール" },
    { "Paint Tool", "그리기 도구", "ペイントツール" },
    { "Cut Tool", "자르기 도구", "カットツール" },
    { "Delete Tool", "삭제 도구", "削除ツール" },
    { "Open / Focus Chat", "채팅 열기 / 포커스", "チャットを開く / フォーカス" },
    { "Copy Selected Clips", "선택한 클립 복사", "選択したクリップをコピー" },
    { "Paste Copied Clips", "복사한 클립 붙여넣기", "コピーしたクリップを貼り付け" },
    { "Step Duplicate Selected Clips", "선택한 클립 이어서 복제", "選択したクリップを続けて複製" },
    { "Close Chat", "채팅 닫기", "チャットを閉じる" },
    { "Transport", "트랜스포트", "トランスポート" },
    { "Timeline view", "타임라인 보기", "タイムライン表示" },
    { "Editor", "편집기", "エディター" },
    { "Keyboard Shortcuts", "키보드 단축키", "キーボードショートカット" },
    { "Reset Defaults", "기본값으로 재설정", "デフォルトに戻す" },
    { "Select a shortcut to remap it.", "바꿀 단축키를 선택하세요.", "変更するショートカットを選択してください。" },
    { "Press the new shortcut now.", "새 단축키를 지금 누르세요.", "新しいショートカットを押してください。" },
    { "Most unmodified piano-style letter keys are reserved while computer-keyboard MIDI input is enabled.",
      "컴퓨터 키보드 MIDI 입력이 켜져 있는 동안에는 조합키 없는 피아노 배열 문자 키 대부분이 예약됩니다.",
      "コンピューターキーボードのMIDI入力がオンの間は、修飾キーなしのピアノ配列の文字キーの多くが予約されます。" },
    { "Press keys...", "키를 누르세요...", "キーを押してください..." },
    { "Change", "변경", "変更" },
    { "Already used by \"{action}\".", "이미 \"{action}\"에서 사용 중입니다.", "すでに「{action}」で使われています。" },
    { "This key is currently part of the computer-keyboard MIDI layout.", "이 키는 현재 컴퓨터 키보드 MIDI 배열에 포함되어 있습니다.",
      "このキーは現在、コンピューターキーボードのMIDI配列に含まれています。" },
    { "This key has a fixed use in the editor.", "이 키는 편집기에서 정해진 용도로 쓰입니다.", "このキーはエディターで決まった用途に使われています。" },
    { "Mouse & Timeline Controls", "마우스 및 타임라인 조작", "マウスとタイムラインの操作" },
    { "Fixed", "고정", "固定" },
    { "Ctrl + Scroll", "Ctrl + 스크롤", "Ctrl + スクロール" },
    { "Ctrl + Drag", "Ctrl + 드래그", "Ctrl + ドラッグ" },
    { "Alt while dragging", "드래그 중 Alt", "ドラッグ中に Alt" },
    { "Right-click drag", "오른쪽 클릭 드래그", "右クリックドラッグ" },
    { "Zoom piano roll at pointer", "포인터 위치에서 피아노 롤 확대/축소", "ポインター位置でピアノロールをズーム" },
    { "Box-select clips or notes", "클립 또는 노트 영역 선택", "クリップやノートを範囲選択" },
    { "Temporarily bypass snap", "스냅 일시 해제", "スナップを一時的に解除" },
    { "Delete clips or notes by stroke", "드래그한 클립 또는 노트 삭제", "なぞったクリップやノートを削除" },
    { "Slider Wheel Controls", "슬라이더 휠 조작", "スライダーのホイール操作" },
    { "Adjust speed", "속도 조절", "速度を調整" },
    { "Scroll", "스크롤", "スクロール" },
    { "Shift + Scroll", "Shift + 스크롤", "Shift + スクロール" },
    { "Alt + Scroll", "Alt + 스크롤", "Alt + スクロール" },
    { "Adjust value", "값 조절", "値を調整" },
    { "Fine", "미세", "微調整" },
    { "Medium-fine", "중간 미세", "やや微調整" },
    { "Coarse", "크게", "粗調整" },
    { "View, remap, and reset desktop shortcuts.", "데스크톱 단축키를 보고, 바꾸고, 재설정합니다.",
      "デスクトップのショートカットを表示、変更、リセットします。" },
    { "Spacebar Stop Returns to Start", "스페이스바로 정지 시 시작 위치로", "スペースキーで停止すると開始位置に戻る" },
    { "When stopping playback with Space, jump back to the point where playback started.",
      "스페이스바로 재생을 멈추면 재생을 시작한 위치로 돌아갑니다.", "スペースキーで再生を止めると、再生を始めた位置に戻ります。" },
};
} // namespace

// The message about a taken shortcut puts {action} inside quotation marks that belong to the row,
// so the name goes in without any. With the action "Cut Tool" it reads: Already used by "Cut
// Tool". The English and Korean literals escape those marks with a backslash, while the Japanese
// one uses corner brackets and needs no escape.
std::span<const L10nEntry> l10nEditorShortcutTexts()
{
    // Letter case tells rows apart across the tables: "Scroll Timeline Left" here names a
    // shortcut, while "Scroll timeline left" in the chrome texts is another row with a slightly
    // different Korean wording. Changing the capitals of one could make it equal to the other, and
    // two rows with the same English text would then disagree on the translation.
    return editorShortcutTexts;
}

} // namespace tramelo
