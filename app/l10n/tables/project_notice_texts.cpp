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
};
} // namespace

std::span<const L10nEntry> l10nProjectNoticeTexts()
{
    return projectNoticeTexts;
}

} // namespace tramelo
