/*
 * Contains the labels, units and fallback words of the diagnostics dialog, held as constants and
 * exposed as a read-only span. Measured values are absent: a row either names a value or leaves a
 * {count} slot for it.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the engine diagnostics dialog.
constexpr L10nEntry editorDiagnosticsTexts[] = {
    { "Desktop Diagnostics", "데스크톱 진단", "デスクトップ診断" },
    { "Check audio device, CPU, buffer, and scan state.", "오디오 장치, CPU, 버퍼, 스캔 상태를 확인합니다.",
      "オーディオデバイス、CPU、バッファー、スキャン状態を確認します。" },
    { "View", "보기", "表示" },
    { "Refresh", "새로고침", "更新" },
    { "Reset RT", "RT 초기화", "RTをリセット" },
    { "Unknown", "알 수 없음", "不明" },
    { "Sample Rate", "샘플 레이트", "サンプルレート" },
    { "Buffer", "버퍼", "バッファー" },
    { "{count} samples", "{count} 샘플", "{count} サンプル" },
    { "CPU", "CPU", "CPU" },
    { "RT Status", "RT 상태", "RT状態" },
    { "{count} overruns", "초과 {count}회", "超過 {count} 回" },
    { "No callbacks yet", "아직 콜백 없음", "まだコールバックがありません" },
    { "RT Max", "RT 최대", "RT最大" },
    { "RT Budget", "RT 한도", "RT予算" },
    { "Plugins", "플러그인", "プラグイン" },
    { "Realtime Callback Count", "실시간 콜백 수", "リアルタイムコールバック数" },
    { "Realtime Callback Avg / Last", "실시간 콜백 평균 / 마지막", "リアルタイムコールバック平均 / 最新" },
    { "Realtime Max Samples", "실시간 최대 샘플", "リアルタイム最大サンプル" },
    { "Graph Rebuilds Committed", "그래프 재구성 확정", "グラフ再構築の確定" },
    { "Graph Rebuilds Immediate / Deferred", "그래프 재구성 즉시 / 지연", "グラフ再構築 即時 / 遅延" },
    { "Graph Rebuilds Batch / Project Load", "그래프 재구성 일괄 / 프로젝트 로드", "グラフ再構築 一括 / プロジェクト読み込み" },
    { "Audio Device", "오디오 장치", "オーディオデバイス" },
    { "Rows / Clips", "행 / 클립", "行 / クリップ" },
    { "Input Channels", "입력 채널", "入力チャンネル" },
    { "Output Channels", "출력 채널", "出力チャンネル" },
    { "Plugin Scan", "플러그인 스캔", "プラグインスキャン" },
    { "Ready", "준비됨", "準備完了" },
    { "Not scanned yet", "아직 스캔하지 않음", "未スキャン" },
    { "Scan Failures", "스캔 실패", "スキャン失敗" },
    { "Recovery Notices", "복구 알림", "復旧の通知" },
    { "Latest Scan Failures", "최근 스캔 실패", "最近のスキャン失敗" },
    { "Failure", "실패", "失敗" },
};
} // namespace

// The number may move within a translation, so the slot must be filled by name and not by gluing
// text after a number. A count of 3 gives "3 overruns" in English but "초과 3회" in Korean. Labels
// with a slash, such as "Immediate / Deferred", name two values, and the translations keep that
// order, so the values have to be shown in it as well.
std::span<const L10nEntry> l10nEditorDiagnosticsTexts()
{
    // Converting the array to a span copies no rows.
    return editorDiagnosticsTexts;
}

} // namespace tramelo
