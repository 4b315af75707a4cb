/*
 * Supplies the English, Korean and Japanese wording for the editor's floating windows, add menu
 * and capture deck. The rows are constants in an array private to this source file, and one
 * accessor hands them out as a read-only view. No lookup or filling happens here, so a marker in
 * braces is plain text in the row and has to appear in all three columns.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the editor's floating windows, help and capture deck.
constexpr L10nEntry editorWindowTexts[] = {
    // The floating window's menu.
    { "Maximize", "최대화", "最大化" },
    { "Restore Window", "창 복원", "ウィンドウを元に戻す" },
    { "Top Half", "위쪽 절반", "上半分" },
    { "Bottom Half", "아래쪽 절반", "下半分" },
    { "Left 1/2", "왼쪽 1/2", "左 1/2" },
    { "Left 1/3", "왼쪽 1/3", "左 1/3" },
    { "Right 1/2", "오른쪽 1/2", "右 1/2" },
    { "Right 1/3", "오른쪽 1/3", "右 1/3" },
    { "Reset Default Window", "기본 창 위치로 재설정", "ウィンドウを既定に戻す" },
    // The add menu (the same entries as the add-actions panel's).
    { "Add Instrument Lane", "악기 레인 추가", "インストゥルメントレーンを追加" },
    { "Select & Group Rows", "트랙 선택 및 그룹화", "トラックを選択してグループ化" },
    { "Apply changes and effects together", "변경과 이펙트를 함께 적용", "変更とエフェクトをまとめて適用" },
    { "Tap row headers to select rows", "트랙 헤더를 탭해 트랙을 선택하세요", "トラックヘッダーをタップしてトラックを選択" },
    { "Choose rows to group", "그룹으로 묶을 트랙 선택", "グループにするトラックを選択" },
    { "File Browser", "파일 브라우저", "ファイルブラウザ" },
    { "Audition folders and drag and drop", "폴더를 미리 듣고 끌어다 놓기", "フォルダを試聴してドラッグ＆ドロップ" },
    // The capture deck.
    { "Capture Deck", "캡처 덱", "キャプチャデッキ" },
    { "Fullscreen", "전체 화면", "全画面" },
    { "Restore", "복원", "元に戻す" },
    { "Preparing recording…", "녹음 준비 중…", "録音を準備中…" },
    { "Recording input", "입력 녹음 중", "入力を録音中" },
    { "Rendering audio", "오디오 렌더링 중", "オーディオをレンダリング中" },
    { "Transport playing", "재생 중", "再生中" },
    { "Waiting for input", "입력 대기 중", "入力を待機中" },
    { "No live input yet", "아직 실시간 입력이 없습니다", "まだライブ入力がありません" },
    { "No clip selected", "선택한 클립 없음", "クリップが選択されていません" },
    { "{count} clips selected", "클립 {count}개 선택됨", "{count}個のクリップを選択中" },
    { "Record Input", "입력 녹음", "入力を録音" },
    { "Stop Recording", "녹음 중지", "録音を停止" },
    { "Cancel recording start", "녹음 시작 취소", "録音の開始をキャンセル" },
    { "Record", "녹음", "録音" },
    { "Stop", "중지", "停止" },
    { "Capture DAW Output", "DAW 출력 캡처", "DAWの出力をキャプチャ" },
    { "Output", "출력", "出力" },
    { "Export Mix", "믹스 내보내기", "ミックスを書き出し" },
    { "Export", "내보내기", "書き出し" },
    { "Clean Up Recording", "녹음 정리", "録音をクリーンアップ" },
    { "Clean", "정리", "クリーン" },
    { "Bounce Selected Clips", "선택한 클립 바운스", "選択したクリップをバウンス" },
    { "Bounce", "바운스", "バウンス" },
    { "Freeze Selected Track", "선택한 트랙 프리즈", "選択したトラックをフリーズ" },
    { "Freeze Track", "트랙 프리즈", "トラックをフリーズ" },
};
} // namespace

// The {count} marker opens the English and Japanese text but follows the noun in Korean, so it has
// to be found by name and not by position. With 3 clips the row reads "3 clips selected", "클립 3개
// 선택됨" or "3個のクリップを選択中".
std::span<const L10nEntry> l10nEditorWindowTexts()
{
    // The span takes its length from the array type, so adding a row needs no separate count to be
    // updated.
    return editorWindowTexts;
}

} // namespace tramelo
