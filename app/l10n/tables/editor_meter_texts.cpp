/*
 * Collects the wording of the meters, the master rack, the visualizer and the clip inspector in
 * one constant array with one accessor. Paired controls have a row for each state, such as
 * Collapse and Expand or Reverse and Reversed, so the reader of the table chooses the row that
 * fits the current state. Rows with {percent} or {name} are patterns, and the rest are finished
 * texts.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the editor's meters, mix readouts and right panel.
constexpr L10nEntry editorMeterTexts[] = {
    { "Center", "센터", "センター" },
    { "Left {percent}%", "왼쪽 {percent}%", "左 {percent}%" },
    { "Right {percent}%", "오른쪽 {percent}%", "右 {percent}%" },
    { "Collapse Master Rack", "마스터 랙 접기", "マスターラックを折りたたむ" },
    { "Expand Master Rack", "마스터 랙 펼치기", "マスターラックを展開" },
    { "Collapse {name} mixer", "{name} 믹서 접기", "{name} ミキサーを折りたたむ" },
    { "Expand {name} mixer", "{name} 믹서 펼치기", "{name} ミキサーを展開" },
    { "Resize or collapse right panel", "오른쪽 패널 크기 조절 또는 접기", "右パネルのサイズ変更または折りたたみ" },
    { "Master Rack", "마스터 랙", "マスターラック" },
    { "Master FX", "마스터 FX", "マスターFX" },
    { "FX Bypass", "FX 바이패스", "FXバイパス" },
    { "Master Gain", "마스터 게인", "マスターゲイン" },
    { "Master Pan", "마스터 팬", "マスターパン" },
    { "Pan", "팬", "パン" },
    { "Type", "유형", "タイプ" },
    { "MIDI Lane", "MIDI 레인", "MIDIレーン" },
    { "Audio Row", "오디오 행", "オーディオ行" },
    { "None", "없음", "なし" },
    { "Show Row", "행 보기", "行を表示" },
    { "ROW ACTIONS", "행 작업", "行の操作" },
    { "Add a row before automating parameters.", "파라미터를 자동화하기 전에 행을 추가하세요.",
      "パラメーターをオートメーションする前に行を追加してください。" },
    // The top bar's master visualizer.
    { "EQ analyzer", "EQ 분석기", "EQアナライザー" },
    { "Spectrum bars", "스펙트럼 바", "スペクトラムバー" },
    { "dB meter", "dB 미터", "dBメーター" },
    { "Vectorscope", "벡터스코프", "ベクトルスコープ" },
    { "Oscilloscope", "오실로스코프", "オシロスコープ" },
    { "Master output analyzer", "마스터 출력 분석기", "マスター出力アナライザー" },
    { "Switch to", "전환:", "切り替え:" },
    { "Hold to choose analyzer.", "길게 눌러 분석기를 선택하세요.", "長押しでアナライザーを選択します。" },
    // The right panel's clip inspector.
    { "Audio Clip Options", "오디오 클립 옵션", "オーディオクリップのオプション" },
    { "MIDI Clip Options", "MIDI 클립 옵션", "MIDIクリップのオプション" },
    { "Clip name", "클립 이름", "クリップ名" },
    { "Rename clip", "클립 이름 변경", "クリップ名を変更" },
    { "Finish rename", "이름 변경 완료", "名前の変更を完了" },
    { "Tone", "톤", "トーン" },
    { "Normalize", "노멀라이즈", "ノーマライズ" },
    { "Pitch", "피치", "ピッチ" },
    { "Decrease pitch", "피치 낮추기", "ピッチを下げる" },
    { "Increase pitch", "피치 높이기", "ピッチを上げる" },
    { "Reverse", "리버스", "リバース" },
    { "Reversed", "리버스됨", "リバース済み" },
    { "Set BPM", "BPM 설정", "BPMを設定" },
    { "MIDI clips follow project BPM automatically.", "MIDI 클립은 프로젝트 BPM을 자동으로 따릅니다.",
      "MIDIクリップはプロジェクトのBPMに自動で合わせます。" },
    { "No extra tempo mode is needed here.", "여기서는 별도의 템포 모드가 필요하지 않습니다.",
      "ここでは追加のテンポモードは必要ありません。" },
    { "Could not normalize this clip yet.", "아직 이 클립을 노멀라이즈할 수 없습니다.",
      "このクリップはまだノーマライズできません。" },
    { "Selected clip", "선택한 클립", "選択したクリップ" },
};
} // namespace

// In the pan readouts the word gives the side and the percent sign belongs to the text, so
// {percent} takes a bare, unsigned number. A value of 25 gives "Left 25%" and "왼쪽 25%", whereas
// -25 would read "Left -25%". The middle position has its own row without a number. "Switch to"
// has no slot, and its translations end in a colon so that a name can follow them.
std::span<const L10nEntry> l10nEditorMeterTexts()
{
    // The rows are fixed at compile time and never written, so concurrent readers need no lock.
    return editorMeterTexts;
}

} // namespace tramelo
