/*
 * Holds the wording of the timeline's row headers, row menu, dialogs and sliders in English,
 * Korean and Japanese, and exposes it as one read-only run of rows. Visible labels and screen
 * reader titles sit in the same table. Texts with {name} or {count} are templates that the caller
 * completes, and the choice between a singular text and its counted partner is also the caller's.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the timeline's row headers, their footer and their tab panel,
// and of the gain and pan sliders.
constexpr L10nEntry timelineHeaderTexts[] = {
    { "+ Audio Row", "+ 오디오 행", "+ オーディオ行" },
    // The timeline's focus node.
    { "Audio timeline", "오디오 타임라인", "オーディオタイムライン" },
    // The timeline's tool and quantize menus.
    { "Paint", "페인트", "ペイント" },
    { "Comment", "코멘트", "コメント" },
    { "Foreground grid", "앞쪽 그리드", "前面グリッド" },
    { "Auto", "자동", "自動" },
    { "+ MIDI Row", "+ MIDI 행", "+ MIDI行" },
    // A header's title for screen readers, around the row's or group's name.
    { "Track header {name}", "트랙 헤더 {name}", "トラックヘッダー {name}" },
    { "Track header {name}, recording", "트랙 헤더 {name}, 녹음 중", "トラックヘッダー {name}、録音中" },
    { "{name} group row", "{name} 그룹 행", "{name} グループ行" },
    { "{name} group row, recording", "{name} 그룹 행, 녹음 중", "{name} グループ行、録音中" },
    { "Group Rows", "행 그룹화", "行をグループ化" },
    { "Select Rows", "행 선택", "行を選択" },
    { "Select rows to group", "그룹화할 행 선택", "グループ化する行を選択" },
    { "Group selected rows", "선택한 행 그룹화", "選択した行をグループ化" },
    { "Cancel row grouping selection", "행 그룹화 선택 취소", "行のグループ化の選択をキャンセル" },
    { "Audio", "오디오", "オーディオ" },
    { "MIDI", "MIDI", "MIDI" },
    { "Group", "그룹", "グループ" },
    { "Volume", "볼륨", "ボリューム" },
    { "Effects", "이펙트", "エフェクト" },
    { "Automation", "오토메이션", "オートメーション" },
    { "Instrument", "악기", "インストゥルメント" },
    { "Open instrument UI", "악기 UI 열기", "インストゥルメントUIを開く" },
    { "Gain", "게인", "ゲイン" },
    { "Gain:", "게인:", "ゲイン:" },
    { "Decrease gain", "게인 낮추기", "ゲインを下げる" },
    { "Increase gain", "게인 높이기", "ゲインを上げる" },
    { "Pan left", "왼쪽으로 패닝", "左へパン" },
    { "Pan right", "오른쪽으로 패닝", "右へパン" },
    { "Set pan", "팬 설정", "パンを設定" },
    { "-60 to +6 dB", "-60 ~ +6 dB", "-60 〜 +6 dB" },
    // The row menu, its dialogs and the expanded row panels.
    { "Choose Row Color", "행 색상 선택", "行の色を選択" },
    { "No color", "색상 없음", "色なし" },
    { "Red", "빨간색", "赤" },
    { "Orange", "주황색", "オレンジ" },
    { "Yellow", "노란색", "黄" },
    { "Green", "초록색", "緑" },
    { "Sky blue", "하늘색", "水色" },
    { "Blue", "파란색", "青" },
    { "Purple", "보라색", "紫" },
    { "Pink", "분홍색", "ピンク" },
    { "Insert Audio Row Above", "위에 오디오 행 삽입", "上にオーディオ行を挿入" },
    { "Insert Audio Row Below", "아래에 오디오 행 삽입", "下にオーディオ行を挿入" },
    { "Add audio to this track", "이 트랙에 오디오 추가", "このトラックにオーディオを追加" },
    { "Insert Instrument Lane Above", "위에 악기 레인 삽입", "上にインストゥルメントレーンを挿入" },
    { "Insert Instrument Lane Below", "아래에 악기 레인 삽입", "下にインストゥルメントレーンを挿入" },
    { "Change Instrument", "악기 변경", "インストゥルメントを変更" },
    { "Move Up", "위로 이동", "上へ移動" },
    { "Move Down", "아래로 이동", "下へ移動" },
    { "Move {count} Rows Up", "{count}개 행 위로 이동", "{count}行を上へ移動" },
    { "Move {count} Rows Down", "{count}개 행 아래로 이동", "{count}行を下へ移動" },
    { "Duplicate Row", "행 복제", "行を複製" },
    { "Duplicate {count} Rows", "{count}개 행 복제", "{count}行を複製" },
    { "Rename Row", "행 이름 변경", "行の名前を変更" },
    { "Rename Group", "그룹 이름 변경", "グループ名を変更" },
    { "Choose Icon", "아이콘 선택", "アイコンを選択" },
    { "Group Selected Rows", "선택한 행 그룹화", "選択した行をグループ化" },
    { "Collapse Group", "그룹 접기", "グループを折りたたむ" },
    { "Expand Group", "그룹 펼치기", "グループを展開" },
    { "Remove From Group", "그룹에서 제거", "グループから外す" },
    { "Delete Row", "행 삭제", "行を削除" },
    { "Delete {count} Rows", "{count}개 행 삭제", "{count}行を削除" },
    { "Delete this row and all its clips?", "이 행과 모든 클립을 삭제할까요?", "この行とすべてのクリップを削除しますか?" },
    { "Delete {count} rows and all their clips?", "{count}개 행과 모든 클립을 삭제할까요?", "{count}行とすべてのクリップを削除しますか?" },
    { "Select Icon", "아이콘 선택", "アイコンを選択" },
    { "Row name", "행 이름", "行の名前" },
    { "Group name", "그룹 이름", "グループ名" },
    { "-100 left, 0 center, +100 right", "-100 왼쪽, 0 중앙, +100 오른쪽", "-100 左、0 センター、+100 右" },
};
} // namespace

// Actions on several rows have a text of their own beside the singular one. For three rows,
// "Delete {count} Rows" gives "Delete 3 Rows", while a single row has "Delete Row" without a
// number. The recording state works the same way: it is a separate full text and not a suffix, so
// a change to "Track header {name}" has to be repeated in its recording partner.
std::span<const L10nEntry> l10nTimelineHeaderTexts()
{
    // Some rows look like duplicates but differ in their English text: "Group selected rows" and
    // "Group Selected Rows" differ in case alone, and "Gain" and "Gain:" in the colon. Merging
    // such a pair would leave one exact spelling without a row, even where the translations are
    // equal.
    return timelineHeaderTexts;
}

} // namespace tramelo
