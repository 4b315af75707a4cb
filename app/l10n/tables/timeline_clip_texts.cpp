#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the timeline's clip popups, the paint tool and sample drops.
// "Delete" and "Glue clips" are in other sections already.
constexpr L10nEntry timelineClipTexts[] = {
    { "Open piano roll", "피아노 롤 열기", "ピアノロールを開く" },
    { "Copy", "복사", "コピー" },
    { "Place clone", "복제본 배치", "複製を配置" },
    { "Clip settings", "클립 설정", "クリップ設定" },
    { "Open synth", "신스 열기", "シンセを開く" },
    { "Split at playhead", "재생 헤드에서 분할", "再生ヘッドで分割" },
    { "Create sampler", "샘플러 만들기", "サンプラーを作成" },
    { "Virud Izi", "Virud Izi", "Virud Izi" },
    { "Replace sampler source", "샘플러 소스 교체", "サンプラーのソースを置き換え" },
    { "Clear clipboard", "클립보드 비우기", "クリップボードを消去" },
    { "Clipboard cleared", "클립보드를 비웠습니다", "クリップボードを消去しました" },
    { "Add MIDI Region", "MIDI 리전 추가", "MIDIリージョンを追加" },
    { "No copied clip to paint", "페인트할 복사된 클립이 없습니다", "ペイントするコピー済みクリップがありません" },
    { "Drop to create a new row", "놓아서 새 행 만들기", "ドロップして新しい行を作成" },
};
} // namespace

std::span<const L10nEntry> l10nTimelineClipTexts()
{
    return timelineClipTexts;
}

} // namespace tramelo
