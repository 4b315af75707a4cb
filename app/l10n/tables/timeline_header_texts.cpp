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
    { "Group Rows", "행 그룹화", "行をグループ化" },
    { "Select Rows", "행 선택", "行を選択" },
    { "Audio", "오디오", "オーディオ" },
    { "MIDI", "MIDI", "MIDI" },
    { "Group", "그룹", "グループ" },
    { "Track {n}", "트랙 {n}", "トラック {n}" },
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
    { "-100 left, 0 center, +100 right", "-100 왼쪽, 0 중앙, +100 오른쪽", "-100 左、0 センター、+100 右" },
};
} // namespace

std::span<const L10nEntry> l10nTimelineHeaderTexts()
{
    return timelineHeaderTexts;
}

} // namespace tramelo
