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
    { "Resize or collapse right panel", "오른쪽 패널 크기 조절 또는 접기", "右パネルのサイズ変更または折りたたみ" },
    { "Master Rack", "마스터 랙", "マスターラック" },
    { "Master FX", "마스터 FX", "マスターFX" },
    { "Master Gain", "마스터 게인", "マスターゲイン" },
    { "Master Pan", "마스터 팬", "マスターパン" },
    { "Pan", "팬", "パン" },
    { "Type", "유형", "タイプ" },
    { "MIDI Lane", "MIDI 레인", "MIDIレーン" },
    { "Audio Row", "오디오 행", "オーディオ行" },
    { "None", "없음", "なし" },
    { "Show Row", "행 보기", "行を表示" },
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
};
} // namespace

std::span<const L10nEntry> l10nEditorMeterTexts()
{
    return editorMeterTexts;
}

} // namespace tramelo
