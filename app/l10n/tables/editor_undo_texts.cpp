/*
 * Names the steps of the undo history in three languages, and adds the words of the undo and redo
 * commands and the history sheet. The rows are constants, returned as one span. Most are whole
 * phrases, so a step's name has to be spelled exactly as in the English column to correspond to
 * its row. A few at the end are pieces: "Add" goes with an object such as "Reverb", and "steps
 * back" goes with a number.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The names of the editor's undo steps, as the history shows them, and the
// name of a row group's bus.
constexpr L10nEntry undoStepTexts[] = {
    { "Add row", "트랙 추가", "トラックを追加" },
    { "Insert row above", "위에 트랙 삽입", "上にトラックを挿入" },
    { "Insert row below", "아래에 트랙 삽입", "下にトラックを挿入" },
    { "Insert output row", "출력 트랙 삽입", "出力トラックを挿入" },
    { "Rename row", "트랙 이름 변경", "トラック名を変更" },
    { "Change row color", "트랙 색상 변경", "トラックの色を変更" },
    { "Create row group", "트랙 그룹 만들기", "トラックグループを作成" },
    { "Fold row group", "트랙 그룹 접기", "トラックグループを折りたたむ" },
    { "Remove row from group", "그룹에서 트랙 제거", "グループからトラックを外す" },
    { "Rename row group", "트랙 그룹 이름 변경", "トラックグループ名を変更" },
    { "Change row icon", "트랙 아이콘 변경", "トラックのアイコンを変更" },
    { "Duplicate row", "트랙 복제", "トラックを複製" },
    { "Duplicate rows", "트랙 여러 개 복제", "複数のトラックを複製" },
    { "Move row", "트랙 이동", "トラックを移動" },
    { "Move rows", "트랙 여러 개 이동", "複数のトラックを移動" },
    { "Delete {count} rows", "트랙 {count}개 삭제", "トラックを{count}件削除" },
    { "Change track gain", "트랙 게인 변경", "トラックのゲインを変更" },
    { "Change track pan", "트랙 팬 변경", "トラックのパンを変更" },
    { "Create row", "트랙 만들기", "トラックを作成" },
    { "Delete row", "트랙 삭제", "トラックを削除" },
    { "Select row", "트랙 선택", "トラックを選択" },
    { "Mute row", "트랙 음소거", "トラックをミュート" },
    { "Unmute row", "트랙 음소거 해제", "トラックのミュートを解除" },
    { "Solo row", "트랙 솔로", "トラックをソロ" },
    { "Unsolo row", "트랙 솔로 해제", "トラックのソロを解除" },
    { "Set row role override", "트랙 역할 지정", "トラックの役割を指定" },
    { "Clear row role override", "트랙 역할 지정 해제", "トラックの役割指定を解除" },
    { "Set phone-recording cleanup metadata", "휴대폰 녹음 정리 정보 설정", "スマートフォン録音のクリーンアップ情報を設定" },
    { "Add audio clip", "오디오 클립 추가", "オーディオクリップを追加" },
    { "Paste audio clip", "오디오 클립 붙여넣기", "オーディオクリップを貼り付け" },
    { "Paste instrument clip", "악기 클립 붙여넣기", "インストゥルメントクリップを貼り付け" },
    { "Delete audio clip", "오디오 클립 삭제", "オーディオクリップを削除" },
    { "Delete instrument clip", "악기 클립 삭제", "インストゥルメントクリップを削除" },
    { "Delete clips", "클립 삭제", "クリップを削除" },
    { "Trim audio clip", "오디오 클립 다듬기", "オーディオクリップをトリム" },
    { "Trim clips", "클립 여러 개 다듬기", "複数のクリップをトリム" },
    { "Move audio clip", "오디오 클립 이동", "オーディオクリップを移動" },
    { "Move clips", "클립 여러 개 이동", "複数のクリップを移動" },
    { "Move clips with cut", "잘라내며 클립 이동", "カットしながらクリップを移動" },
    { "Paste clips", "클립 붙여넣기", "クリップを貼り付け" },
    { "Step duplicate clips", "클립 연속 복제", "クリップを連続複製" },
    { "Cut clip", "클립 자르기", "クリップを分割" },
    { "Glue clips", "클립 합치기", "クリップを結合" },
    { "Stretch clip", "클립 늘이기", "クリップをストレッチ" },
    { "Set clip source tempo", "클립 원본 템포 설정", "クリップの元テンポを設定" },
    { "Change clip tempo mode", "클립 템포 모드 변경", "クリップのテンポモードを変更" },
    { "Change stretch mode", "스트레치 모드 변경", "ストレッチモードを変更" },
    { "Change tempo settings", "템포 설정 변경", "テンポ設定を変更" },
    { "Change project key", "프로젝트 키 변경", "プロジェクトのキーを変更" },
    { "Bypass track effect", "트랙 이펙트 바이패스", "トラックエフェクトをバイパス" },
    { "Set track effect bypass", "트랙 이펙트 바이패스 설정", "トラックエフェクトのバイパスを設定" },
    { "Set track effect parameter", "트랙 이펙트 파라미터 설정", "トラックエフェクトのパラメーターを設定" },
    { "Set master effect parameter", "마스터 이펙트 파라미터 설정", "マスターエフェクトのパラメーターを設定" },
    { "Load track preset", "트랙 프리셋 불러오기", "トラックプリセットを読み込む" },
    { "Load master preset", "마스터 프리셋 불러오기", "マスタープリセットを読み込む" },
    { "Edit volume automation", "볼륨 오토메이션 편집", "ボリュームオートメーションを編集" },
    { "Edit automation", "오토메이션 편집", "オートメーションを編集" },
    { "Edit automation lanes", "오토메이션 레인 편집", "オートメーションレーンを編集" },
    { "Group Bus", "그룹 버스", "グループバス" },
    // An "Add <object>" step without a name of its own: the verb and its objects.
    { "Add", "추가", "追加" },
    { "Reverb", "리버브", "リバーブ" },
    // The undo and redo commands and the history sheet.
    { "Undo", "실행 취소", "元に戻す" },
    { "Redo", "다시 실행", "やり直す" },
    { "Undo failed", "실행 취소 실패", "元に戻せませんでした" },
    { "Redo failed", "다시 실행 실패", "やり直せませんでした" },
    { "Undo History", "실행 취소 기록", "元に戻す履歴" },
    { "Redo History", "다시 실행 기록", "やり直し履歴" },
    { "Next undo", "다음 실행 취소", "次に元に戻す" },
    { "Next redo", "다음 다시 실행", "次にやり直す" },
    { "steps back", "단계 뒤로", "ステップ戻る" },
    { "steps forward", "단계 앞으로", "ステップ進む" },
};
} // namespace

// Single and multiple forms are separate rows: "Delete row" has no slot, while "Delete {count}
// rows" with 3 gives "Delete 3 rows" and "트랙 3개 삭제". Word order matters for the pieces. "Add row"
// becomes "트랙 추가", with the verb last, so "Add" and its object cannot be joined in the English
// order for Korean or Japanese.
std::span<const L10nEntry> l10nEditorUndoTexts()
{
    // The word "row" is rendered as "track" in both translations throughout these steps, and a new
    // step should follow that so the history reads evenly. "Undo" and "Redo" reach beyond the
    // history: by the note in the common texts, the edit menu of text fields relies on the
    // editor's rows for them.
    return undoStepTexts;
}

} // namespace tramelo
