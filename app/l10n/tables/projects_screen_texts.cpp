/*
 * Supplies the three-language wording for the projects screen: its tabs, sorting and selection,
 * the cloud state of a project, the project menu, and the messages for importing, opening and
 * failing to load. The rows are constants in a private array that the accessor exposes as a
 * read-only span. Some of them serve other screens as well, since the effect chain section relies
 * on "On Device" and "Delete" being defined elsewhere and they are defined here. The extension
 * .tramelo is left untranslated in every column that mentions it.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The projects screen: tabs, tiles, menus, lists, imports and opening.
constexpr L10nEntry projectsScreenTextRows[] = {
    { "Recent", "최근", "最近" },
    { "Browse", "둘러보기", "ブラウズ" },
    { "Shared with Me", "나와 공유됨", "共有されたプロジェクト" },
    { "Shared", "공유됨", "共有" },
    { "Demo Projects", "데모 프로젝트", "デモプロジェクト" },
    { "On Device", "이 기기", "このデバイス" },
    { "Cloud", "클라우드", "クラウド" },
    { "Last opened", "마지막으로 연 시간", "最終オープン" },
    { "Created : {date}", "생성됨 : {date}", "作成 : {date}" },
    { "Original", "원본", "オリジナル" },
    { "Search", "검색", "検索" },
    { "Project options", "프로젝트 옵션", "プロジェクトオプション" },
    { "Sort by recent", "최근 순으로 정렬", "最近順に並べ替え" },
    { "Sort alphabetically", "이름순으로 정렬", "名前順に並べ替え" },
    { "Select all", "모두 선택", "すべて選択" },
    { "Clear selection", "선택 해제", "選択を解除" },
    { "{count} Projects", "프로젝트 {count}개", "{count} 件のプロジェクト" },
    { "Select", "선택", "選択" },
    { "Delete", "삭제", "削除" },
    { "Import project", "프로젝트 가져오기", "プロジェクトを読み込む" },
    { "Could not load projects.", "프로젝트를 불러올 수 없습니다.", "プロジェクトを読み込めませんでした。" },
    { "No saved projects yet.", "아직 저장된 프로젝트가 없습니다.", "保存されたプロジェクトはまだありません。" },
    { "No demo projects available.", "사용할 수 있는 데모 프로젝트가 없습니다.", "利用できるデモプロジェクトはありません。" },
    { "No matching projects.", "일치하는 프로젝트가 없습니다.", "一致するプロジェクトはありません。" },
    { "Tap to import demo project", "탭하여 데모 프로젝트 가져오기", "タップしてデモプロジェクトを読み込む" },
    { "Import demo project", "데모 프로젝트 가져오기", "デモプロジェクトを読み込む" },
    { "Open demo project {name}", "데모 프로젝트 {name} 열기", "デモプロジェクト {name} を開く" },
    { "Open recent project {name}", "최근 프로젝트 {name} 열기", "最近のプロジェクト {name} を開く" },
    { "Cloud project", "클라우드 프로젝트", "クラウドプロジェクト" },
    { "Open project {name}, {accessibilitySubtitle}", "프로젝트 {name} 열기, {accessibilitySubtitle}", "プロジェクト {name} を開く、{accessibilitySubtitle}" },
    { "Prepared by Tramelo for you", "Tramelo가 준비한 프로젝트", "Tramelo が用意したプロジェクト" },
    { "Show demo projects as a list", "데모 프로젝트를 목록으로 보기", "デモプロジェクトをリストで表示" },
    { "Show demo project thumbnails", "데모 프로젝트 썸네일 보기", "デモプロジェクトのサムネイルを表示" },
    { "Saved on this device", "이 기기에 저장됨", "このデバイスに保存済み" },
    { "Personal", "개인", "個人" },
    { "Expand", "펼치기", "展開" },
    { "Collapse", "접기", "折りたたむ" },
    { "Shared Cloud", "공유 클라우드", "共有クラウド" },
    { "This project changed on this device and in the cloud.", "이 프로젝트가 이 기기와 클라우드에서 모두 변경되었습니다.",
      "このプロジェクトはこのデバイスとクラウドの両方で変更されました。" },
    { "Saving to cloud…", "클라우드에 저장 중…", "クラウドに保存中…" },
    { "Saved to cloud", "클라우드에 저장됨", "クラウドに保存済み" },
    { "Saved on this device · Cloud save pending", "이 기기에 저장됨 · 클라우드 저장 대기 중", "このデバイスに保存済み · クラウドへの保存待ち" },
    { "Cloud update available", "클라우드 업데이트 있음", "クラウドに更新があります" },
    { "Choose a version", "버전 선택", "バージョンを選択" },
    { "View Only", "보기 전용", "閲覧のみ" },
    // A shared copy the user may edit: two lines, translated one by one.
    { "Edit access", "편집 권한", "編集権限" },
    { "Device sync needs recovery", "기기 동기화 복구가 필요합니다", "デバイスの同期の復旧が必要です" },
    // The project menu.
    { "Project Info", "프로젝트 정보", "プロジェクト情報" },
    { "Share project", "프로젝트 공유", "プロジェクトを共有" },
    { "Recover device draft", "기기 초안 복구", "デバイスの下書きを復元" },
    { "Rename", "이름 변경", "名前を変更" },
    { "Duplicate", "복제", "複製" },
    { "Version History", "버전 기록", "バージョン履歴" },
    { "Save (.tramelo)", "저장 (.tramelo)", "保存 (.tramelo)" },
    { "Share (.tramelo)", "공유 (.tramelo)", "共有 (.tramelo)" },
    { "Export to Audio", "오디오로 내보내기", "オーディオに書き出す" },
    { "Download & Open", "다운로드 후 열기", "ダウンロードして開く" },
    { "Delete Project", "프로젝트 삭제", "プロジェクトを削除" },
    { "Import failed", "가져오기 실패", "読み込みに失敗しました" },
    { "The project file is damaged.", "프로젝트 파일이 손상되었습니다.", "プロジェクトファイルが破損しています。" },
    { "Please select a .tramelo project file", ".tramelo 프로젝트 파일을 선택해 주세요", ".tramelo プロジェクトファイルを選択してください" },
    { "File is unavailable.", "파일을 사용할 수 없습니다.", "ファイルを利用できません。" },
    { "Importing…", "가져오는 중…", "読み込み中…" },
    { "Importing recording…", "녹음을 가져오는 중…", "録音を読み込み中…" },
    { "Opening project…", "프로젝트를 여는 중…", "プロジェクトを開いています…" },
    { "This shared project opens from the cloud, which is not available in this version.",
      "이 공유 프로젝트는 클라우드에서 열리지만, 이 버전에서는 클라우드를 사용할 수 없습니다.",
      "この共有プロジェクトはクラウドから開きますが、このバージョンではクラウドを利用できません。" },
    { "This project could not be opened. It may have been moved, deleted or damaged.", "이 프로젝트를 열 수 없습니다. 이동 또는 삭제되었거나 손상되었을 수 있습니다.", "このプロジェクトを開けませんでした。移動、削除、または破損している可能性があります。" },
    { "Preparing export…", "내보내기 준비 중…", "書き出しを準備中…" },
    { "Refresh Cloud to open the latest version. Your device work is kept.", "최신 버전을 열려면 클라우드를 새로 고치세요. 기기의 작업은 유지됩니다.", "最新バージョンを開くにはクラウドを更新してください。デバイスの作業は保持されます。" },
    { "Recent history is unavailable. Your projects are available in Browse.", "최근 기록을 사용할 수 없습니다. 프로젝트는 둘러보기에서 볼 수 있습니다.", "最近の履歴を利用できません。プロジェクトはブラウズで確認できます。" },
    { "We couldn't load your projects right now. Please try again.", "지금은 프로젝트를 불러올 수 없습니다. 다시 시도해 주세요.", "現在プロジェクトを読み込めません。もう一度お試しください。" },
    { "Projects are temporarily unavailable on this device. Please try again in a moment.", "이 기기에서 프로젝트를 일시적으로 사용할 수 없습니다. 잠시 후 다시 시도해 주세요.", "このデバイスではプロジェクトを一時的に利用できません。しばらくしてからもう一度お試しください。" },
    { "Projects you open on this device appear here.", "이 기기에서 연 프로젝트가 여기에 표시됩니다.", "このデバイスで開いたプロジェクトがここに表示されます。" },
    { "Loading projects…", "프로젝트 목록을 불러오는 중…", "プロジェクト一覧を読み込み中…" },
};
} // namespace

// Some sentences name other items on this screen, so their translations have to change together.
// The notice about missing recent history sends the user to Browse, using the same "둘러보기" and
// "ブラウズ" as the "Browse" row. "Saved on this device · Cloud save pending" is a row of its own and
// is not put together from "Saved on this device", although all three languages repeat that
// wording. For markers the order is free: 7 projects read "7 Projects", "프로젝트 7개" or "7 件のプロジェクト".
std::span<const L10nEntry> l10nProjectsScreenTexts()
{
    // The row that opens a project by name takes two values, {name} and {accessibilitySubtitle},
    // and brings its own separator: a comma and a space in English and Korean, but "、" without a
    // space in Japanese. The inserted subtitle therefore needs no leading punctuation. The span
    // stays valid after the return because the array it views lives as long as the program.
    return projectsScreenTextRows;
}

} // namespace tramelo
