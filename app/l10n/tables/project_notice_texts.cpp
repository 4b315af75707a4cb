/*
 * Supplies the three-language notices about what happened while a project was opened: recovered
 * backups, clips that could not be loaded, and plugins that are missing, waiting, restored or only
 * roughly restored. Short titles, full explanations and button texts sit side by side in one
 * constant array, which leaves this source file through a single accessor. Many rows are
 * templates, and the filling is done outside this section. The names in braces are therefore a
 * contract with the code that fills them: renaming {row}, {name}, {notice}, {count} or {parts} in
 * a row has to be matched there.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Notices shown after a project was opened; the templates that
// L10n::projectRecoveryMessage fills.
constexpr L10nEntry projectNoticeTexts[] = {
    { "Row {row} FX: {name}", "행 {row} FX: {name}", "行 {row} FX: {name}" },
    { "Row {row} FX Missing Plugin", "행 {row} FX 플러그인 없음", "行 {row} FX プラグインが見つかりません" },
    { "Row {row} FX Restored Approximately", "행 {row} FX 근사치로 복원됨", "行 {row} FX 近似的に復元されました" },
    { "Instrument: {name}", "악기: {name}", "インストゥルメント: {name}" },
    { "Master FX: {name}", "마스터 FX: {name}", "マスターFX: {name}" },
    { "Project opened: {notice}. See Project Settings for details.",
      "프로젝트를 열었습니다: {notice}. 자세한 내용은 프로젝트 설정에서 확인하세요.",
      "プロジェクトを開きました: {notice}。詳細はプロジェクト設定で確認してください。" },
    { "Project opened with {count} loading notices. See Project Settings for details.",
      "불러오기 알림 {count}개와 함께 프로젝트를 열었습니다. 자세한 내용은 프로젝트 설정에서 확인하세요.",
      "プロジェクトを開きました (読み込みの通知: {count}件)。詳細はプロジェクト設定で確認してください。" },
    { "Some Clips Are Unavailable", "일부 클립을 사용할 수 없습니다", "一部のクリップを利用できません" },
    { "Recovered Project Backup", "프로젝트 백업에서 복구됨", "プロジェクトのバックアップから復元しました" },
    { "Tramelo kept {count} unavailable clips in the saved project ({parts}). They will be retried the next time the project opens.",
      "Tramelo가 사용할 수 없는 클립 {count}개를 저장된 프로젝트에 보관했습니다 ({parts}). 다음에 프로젝트를 열 때 다시 시도합니다.",
      "Tramelo は利用できないクリップ {count} 件を保存済みのプロジェクトに残しました ({parts})。次にプロジェクトを開くときに再試行します。" },
    { "Tramelo kept 1 unavailable clip in the saved project ({parts}). They will be retried the next time the project opens.",
      "Tramelo가 사용할 수 없는 클립 1개를 저장된 프로젝트에 보관했습니다 ({parts}). 다음에 프로젝트를 열 때 다시 시도합니다.",
      "Tramelo は利用できないクリップ 1 件を保存済みのプロジェクトに残しました ({parts})。次にプロジェクトを開くときに再試行します。" },
    { "Plugin State Restore Failed", "플러그인 상태를 복원하지 못했습니다", "プラグインの状態を復元できませんでした" },
    { "Tramelo reopened \"{name}\" but could not reapply its saved plugin state exactly.",
      "Tramelo가 \"{name}\"을(를) 다시 열었지만 저장된 플러그인 상태를 정확히 다시 적용하지 못했습니다.",
      "Tramelo は「{name}」を再度開きましたが、保存されたプラグインの状態を正確に再適用できませんでした。" },
    { "Instrument Plugin Missing", "악기 플러그인 없음", "インストゥルメントプラグインが見つかりません" },
    { "The MIDI clip and saved plugin state were kept, but the live instrument could not be restored.",
      "MIDI 클립과 저장된 플러그인 상태는 유지했지만 실시간 악기는 복원하지 못했습니다.",
      "MIDIクリップと保存されたプラグインの状態は保持しましたが、ライブのインストゥルメントは復元できませんでした。" },
    { "Restoring instrument from saved project state.", "저장된 프로젝트 상태에서 악기를 복원하는 중입니다.",
      "保存されたプロジェクトの状態からインストゥルメントを復元しています。" },
    { "Restored successfully.", "복원했습니다.", "復元しました。" },
    { "Master FX Missing Plugin", "마스터 FX 플러그인 없음", "マスターFX プラグインが見つかりません" },
    { "Master FX Restored Approximately", "마스터 FX 근사치로 복원됨", "マスターFX 近似的に復元されました" },
    { "Waiting to restore this plugin from the saved project.", "저장된 프로젝트에서 이 플러그인을 복원하기를 기다리는 중입니다.",
      "保存されたプロジェクトからこのプラグインを復元するのを待っています。" },
    { "Restoring plugin from saved project state.", "저장된 프로젝트 상태에서 플러그인을 복원하는 중입니다.",
      "保存されたプロジェクトの状態からプラグインを復元しています。" },
    { "This plugin is unavailable on this device. Its settings are kept; audio passes through without it.",
      "이 기기에서는 이 플러그인을 사용할 수 없습니다. 설정은 유지되며 오디오는 이 플러그인 없이 통과합니다.",
      "このデバイスではこのプラグインを利用できません。設定は保持され、オーディオはこのプラグインを通らずに流れます。" },
    { "Plugin is quarantined after a previous crash during load. Use Retry to attempt loading it again.",
      "이전에 불러오는 중 충돌이 발생해 플러그인이 격리되었습니다. 다시 시도를 눌러 다시 불러오세요.",
      "以前の読み込み中にクラッシュしたため、プラグインは隔離されています。再試行でもう一度読み込んでください。" },
    { "The plugin could not be instantiated on this computer.", "이 컴퓨터에서 플러그인을 불러오지 못했습니다.",
      "このコンピューターではプラグインを読み込めませんでした。" },
    { "Restored approximately: the plugin did not list every saved setting in time.",
      "근사치로 복원됨: 플러그인이 저장된 설정을 제때 모두 표시하지 않았습니다.",
      "近似的に復元しました: プラグインが保存された設定の一部を時間内に公開しませんでした。" },
    { "Effect chain changed during editing", "편집 중에 이펙트 체인이 바뀌었습니다", "編集中にエフェクトチェーンが変更されました" },
    { "The instrument plugin could not be instantiated on this computer.",
      "이 컴퓨터에서 악기 플러그인을 불러오지 못했습니다.", "このコンピューターではインストゥルメントプラグインを読み込めませんでした。" },
    { "Could not load {name} for live MIDI playback.", "실시간 MIDI 재생을 위해 {name}을(를) 불러오지 못했습니다.",
      "ライブMIDI再生用に{name}を読み込めませんでした。" },
    { "this instrument", "이 악기", "このインストゥルメント" },
    { "Recovery & Missing Assets", "복구 및 누락된 에셋", "復元と不足しているアセット" },
    { "Review recovered backups and missing media/plugin notices.",
      "복구된 백업과 누락된 미디어/플러그인 알림을 확인하세요.",
      "復元したバックアップと、不足しているメディアやプラグインの通知を確認します。" },
    { "Name Your Project", "프로젝트 이름 정하기", "プロジェクトに名前を付ける" },
    { "Project name", "프로젝트 이름", "プロジェクト名" },
    { "Save", "저장", "保存" },
    { "Original opened with unavailable plugins disabled. Rendered audio is available for the full sound.",
      "사용할 수 없는 플러그인을 끈 채로 원본을 열었습니다. 전체 사운드는 렌더링된 오디오로 들을 수 있습니다.",
      "利用できないプラグインを無効にして元のプロジェクトを開きました。完全なサウンドはレンダリング済みのオーディオで聴けます。" },
    { "Some plugins are unavailable. Their instruments are silent and effects are skipped. Your notes and settings are kept. See Project Settings for details.",
      "일부 플러그인을 사용할 수 없습니다. 해당 악기는 소리가 나지 않고 이펙트는 건너뜁니다. 노트와 설정은 유지됩니다. 자세한 내용은 프로젝트 설정에서 확인하세요.",
      "一部のプラグインを利用できません。そのインストゥルメントは無音になり、エフェクトはスキップされます。ノートと設定は保持されます。詳細はプロジェクト設定で確認してください。" },
    { "Project Recovery", "프로젝트 복구", "プロジェクトの復元" },
    { "No recovery or missing-asset notices for this session.", "이번 세션에는 복구 또는 누락된 에셋 알림이 없습니다.",
      "このセッションには復元や不足しているアセットの通知はありません。" },
    { "Retry Desktop Plugin Restore", "데스크톱 플러그인 복원 다시 시도", "デスクトッププラグインの復元を再試行" },
    { "Listen to rendered audio", "렌더링된 오디오 듣기", "レンダリング済みのオーディオを聴く" },
    { "Details", "자세히", "詳細" },
    { "Stop recording before changing audio device settings", "오디오 장치 설정을 바꾸기 전에 녹음을 멈추세요",
      "オーディオデバイスの設定を変更する前に録音を停止してください" },
    { "Could not apply audio device settings", "오디오 장치 설정을 적용하지 못했습니다",
      "オーディオデバイスの設定を適用できませんでした" },
};
} // namespace

// One unavailable clip has its own row because English changes from "clips" to "clip". Korean and
// Japanese don't need the difference: with a count of 1 the general row gives "클립 1개" and "クリップ 1
// 件", exactly as the separate row does. Both rows still carry {parts}, so that marker has to be
// filled in either case. Markers also move between languages: in the row for several loading
// notices, Japanese puts {count} in brackets after the sentence, while English has it in the
// middle.
std::span<const L10nEntry> l10nProjectNoticeTexts()
{
    // Korean rows write "을(를)" after {name} because the right particle depends on whether the name
    // ends in a consonant, which isn't known until it is filled in. "this instrument" is in lower
    // case so that it can stand inside a sentence: put in place of {name}, it gives "Could not
    // load this instrument for live MIDI playback." Quotes around a name differ too, with escaped
    // straight quotes in English and Korean and 「」 in Japanese.
    return projectNoticeTexts;
}

} // namespace tramelo
