/*
 * Provides the three-language wording for detecting, entering and applying a tempo, as a constant
 * table behind one accessor.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The clip and project tempo detection: its notices and the "Set Clip BPM" dialog.
constexpr L10nEntry tempoDetectionTexts[] = {
    { "Detecting clip tempo...", "클립 템포 감지 중...", "クリップのテンポを検出中..." },
    { "Clip source set to", "클립 원본 템포 설정:", "クリップの元テンポを設定:" },
    { "Project BPM updated.", "프로젝트 BPM이 업데이트되었습니다.", "プロジェクトのBPMを更新しました。" },
    { "Add an audio clip before detecting project BPM.", "프로젝트 BPM을 감지하려면 먼저 오디오 클립을 추가하세요.",
      "プロジェクトのBPMを検出する前にオーディオクリップを追加してください。" },
    { "Detecting project BPM...", "프로젝트 BPM 감지 중...", "プロジェクトのBPMを検出中..." },
    { "Project BPM detected and set to", "프로젝트 BPM 감지 및 설정:", "プロジェクトのBPMを検出して設定:" },
    { "Could not detect project BPM.", "프로젝트 BPM을 감지할 수 없습니다.", "プロジェクトのBPMを検出できませんでした。" },
    { "Set Clip BPM", "클립 BPM 설정", "クリップのBPMを設定" },
    { "Detected", "감지됨:", "検出:" },
    { "Edit it if it is wrong.", "틀리면 수정하세요.", "違う場合は修正してください。" },
    { "Tempo detection could not lock. Enter the source BPM manually.",
      "템포를 감지하지 못했습니다. 원본 BPM을 직접 입력하세요.", "テンポを検出できませんでした。元のBPMを手動で入力してください。" },
    { "Enter a valid BPM.", "올바른 BPM을 입력하세요.", "有効なBPMを入力してください。" },
    { "BPM must be between 40 and 240.", "BPM은 40에서 240 사이여야 합니다.", "BPMは40から240の間で入力してください。" },
    { "Stretch Clip", "클립 스트레치", "クリップをストレッチ" },
    { "Set Project BPM + Stretch", "프로젝트 BPM 설정 + 스트레치", "プロジェクトBPMを設定 + ストレッチ" },
};
} // namespace

// "Clip source set to", "Project BPM detected and set to" and "Detected" have no brace for the
// tempo, so the value has to be joined on after them. Their Korean and Japanese forms end in a
// colon for that reason: with 120, the English reads "set to 120" and the others put 120 after the
// colon.
std::span<const L10nEntry> l10nTempoDetectionTexts()
{
    // The range 40 to 240 is written out in the three columns and is not tied to the check it
    // describes.
    return tempoDetectionTexts;
}

} // namespace tramelo
