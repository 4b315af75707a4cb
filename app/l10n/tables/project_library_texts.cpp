/*
 * Supplies the three-language messages of the local project library: naming and saving, recovery
 * from backups, access checks, and restoring an older version. The rows are constants in a private
 * array, and the accessor passes them on as a read-only span. No row here has a marker in braces,
 * so each text can be shown as it stands.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The local project library's messages.
constexpr L10nEntry projectLibraryTexts[] = {
    { "Cancel", "취소", "キャンセル" },
    { "Sign in to access your project library.",
      "프로젝트 라이브러리에 접근하려면 로그인하세요.",
      "プロジェクトライブラリにアクセスするにはサインインしてください。" },
    { "Project name can't be empty.",
      "프로젝트 이름은 비워 둘 수 없습니다.",
      "プロジェクト名を空にすることはできません。" },
    { "The account changed. Please try again.",
      "계정이 변경되었습니다. 다시 시도하세요.",
      "アカウントが変更されました。もう一度お試しください。" },
    { "Project name already exists",
      "같은 이름의 프로젝트가 이미 있습니다",
      "同じ名前のプロジェクトが既にあります" },
    { "Save Anyway",
      "그래도 저장",
      "このまま保存" },
    { "Recovered project from autosave backup after the primary project file could not be read.",
      "기본 프로젝트 파일을 읽을 수 없어 자동 저장 백업에서 프로젝트를 복구했습니다.",
      "メインのプロジェクトファイルを読み込めなかったため、自動保存のバックアップから復元しました。" },
    { "Recovered project from checkpoint backup after the primary project file could not be read.",
      "기본 프로젝트 파일을 읽을 수 없어 체크포인트 백업에서 프로젝트를 복구했습니다.",
      "メインのプロジェクトファイルを読み込めなかったため、チェックポイントのバックアップから復元しました。" },
    { "The project was updated from cloud. Reopen before saving.",
      "프로젝트가 클라우드에서 업데이트되었습니다. 저장하기 전에 다시 여세요.",
      "プロジェクトがクラウドから更新されました。保存する前に開き直してください。" },
    { "The cloud association changed. Reopen before saving.",
      "클라우드 연결이 변경되었습니다. 저장하기 전에 다시 여세요.",
      "クラウドとの関連付けが変更されました。保存する前に開き直してください。" },
    { "Project access is required.",
      "프로젝트 접근 권한이 필요합니다.",
      "プロジェクトへのアクセス権が必要です。" },
    { "Project access is unavailable.",
      "프로젝트에 접근할 수 없습니다.",
      "プロジェクトにアクセスできません。" },
    { "This project is view only.",
      "이 프로젝트는 보기 전용입니다.",
      "このプロジェクトは閲覧のみです。" },
    { "Project session changed.",
      "프로젝트 세션이 변경되었습니다.",
      "プロジェクトのセッションが変更されました。" },
    { "Project access does not match this copy.",
      "프로젝트 접근 권한이 이 사본과 일치하지 않습니다.",
      "プロジェクトのアクセス権がこのコピーと一致しません。" },
    { "Workspace ownership could not be verified.",
      "워크스페이스 소유권을 확인할 수 없습니다.",
      "ワークスペースの所有権を確認できませんでした。" },
    { "Publication acknowledgement does not match this editor.",
      "게시 확인이 이 편집기와 일치하지 않습니다.",
      "公開の確認がこのエディターと一致しません。" },
    { "Version not found.",
      "버전을 찾을 수 없습니다.",
      "バージョンが見つかりません。" },
    { "Version bundle is missing.",
      "버전 번들이 없습니다.",
      "バージョンのバンドルがありません。" },
    { "Version snapshot is missing.",
      "버전 스냅샷이 없습니다.",
      "バージョンのスナップショットがありません。" },
    { "Version snapshot is invalid.",
      "버전 스냅샷이 올바르지 않습니다.",
      "バージョンのスナップショットが無効です。" },
    { "The source project changed. Reopen it before restoring.",
      "원본 프로젝트가 변경되었습니다. 복원하기 전에 다시 여세요.",
      "元のプロジェクトが変更されました。復元する前に開き直してください。" },
    { "The source project changed during restoration.",
      "복원 중에 원본 프로젝트가 변경되었습니다.",
      "復元中に元のプロジェクトが変更されました。" },
};
} // namespace

// Most rows spread their three texts over three lines, which makes the commas between them
// important: C++ joins neighbouring string literals, so a lost comma would merge two languages
// into one text and leave the row a column short. Some messages differ by very little. The two
// recovery rows are the same except for the autosave or checkpoint backup they name, and both of
// them need the same edit when the shared wording changes.
std::span<const L10nEntry> l10nProjectLibraryTexts()
{
    // The conversion to a span is implicit and copies no text.
    return projectLibraryTexts;
}

} // namespace tramelo
