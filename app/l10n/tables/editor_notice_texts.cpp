#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The fixed words of the editor's notices that carry a number or an amount.
constexpr L10nEntry texts[] = {
    { "Project tempo set to", "프로젝트 템포 설정:", "プロジェクトのテンポを設定:" },
    { "Created", "생성됨:", "作成:" },
    { "kick-synced sidechain clips.", "개의 킥 동기 사이드체인 클립.", "個のキック同期サイドチェーンクリップ。" },
    { "Created stems for", "스템 생성:", "ステムを作成:" },
    { "clips.", "개 클립.", "個のクリップ。" },
    { "Shifted MIDI notes", "MIDI 노트 이동:", "MIDIノートを移動:" },
    { "up", "위로", "上へ" },
    { "down", "아래로", "下へ" },
    { "by", "이동량", "移動量" },
    { "Extended MIDI clip to", "MIDI 클립 연장:", "MIDIクリップを延長:" },
    { "Profile", "프로필", "プロファイル" },
    { "Stop recording or restore the audio route before deleting this row.",
      "이 트랙을 삭제하기 전에 녹음을 멈추거나 오디오 경로를 복구하세요.",
      "このトラックを削除する前に、録音を停止するかオーディオ経路を復元してください。" },
};
} // namespace

std::span<const L10nEntry> l10nEditorNoticeTexts()
{
    return texts;
}

} // namespace tramelo
