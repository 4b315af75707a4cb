/*
 * Supplies the three-language wording for effect chains: the panels, the plug-in manager, the
 * effect picker, the chain presets, the edit notices and the built-in effect names. The rows sit
 * in a constant array that other source files reach through the accessor at the end. The section
 * is not complete by itself, because some words these panels need are kept once in other sections:
 * "Stereo" with the export texts, "On Device" and "Delete" with the projects screen, "Cancel" with
 * the project library and "Close" with the kit. Changing one of those rows therefore also concerns
 * the effect panels.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the effect chain panels and the add-effect dialog. "Reverb",
// "Stereo", "Gain", "On Device", "Unavailable", "Delete", "Cancel", "Back"
// and "Close" are in other sections already.
constexpr L10nEntry effectChainTexts[] = {
    { "Add Effect", "이펙트 추가", "エフェクトを追加" },
    { "Plugin Manager", "플러그인 관리자", "プラグインマネージャー" },
    { "Scanning plug-ins…", "플러그인 검색 중…", "プラグインをスキャン中…" },
    { "Rescan, favorite, or hide desktop plugins.", "데스크톱 플러그인을 다시 검색하거나 즐겨찾기하거나 숨깁니다.",
      "デスクトッププラグインの再スキャン、お気に入り登録、非表示を行います。" },
    { "Scan", "검색", "スキャン" },
    { "Choose Plug-in Folder", "플러그인 폴더 선택", "プラグインフォルダを選択" },
    { "Search plugins", "플러그인 검색", "プラグインを検索" },
    { "Folder", "폴더", "フォルダ" },
    { "Filter plugins", "플러그인 필터", "プラグインを絞り込む" },
    { "Visible", "표시됨", "表示中" },
    { "Instruments", "악기", "インストゥルメント" },
    { "Favorites", "즐겨찾기", "お気に入り" },
    { "Hidden", "숨김", "非表示" },
    { "Favorite plugin", "플러그인 즐겨찾기", "プラグインをお気に入りに追加" },
    { "Remove favorite", "즐겨찾기 해제", "お気に入りから削除" },
    { "Show in Tramelo", "Tramelo에 표시", "Tramelo に表示" },
    { "Hide from Tramelo", "Tramelo에서 숨기기", "Tramelo で非表示" },
    { "Delete Effect?", "이펙트를 삭제할까요?", "エフェクトを削除しますか？" },
    { "Row effects", "트랙 이펙트", "トラックエフェクト" },
    { "Master effects", "마스터 이펙트", "マスターエフェクト" },
    { "Copy effects", "이펙트 복사", "エフェクトをコピー" },
    { "Paste effects", "이펙트 붙여넣기", "エフェクトを貼り付け" },
    { "Clear effects", "이펙트 모두 지우기", "エフェクトをすべて消去" },
    { "Select an effect", "이펙트를 선택하세요", "エフェクトを選択してください" },
    { "No Plugin Selected", "선택된 플러그인 없음", "プラグインが選択されていません" },
    { "No effects on this row", "이 트랙에 이펙트가 없습니다", "このトラックにはエフェクトがありません" },
    { "No effects", "이펙트 없음", "エフェクトなし" },
    { "No external plugins found", "외부 플러그인을 찾을 수 없습니다", "外部プラグインが見つかりません" },
    { "plugins", "플러그인", "プラグイン" },
    // The plug-in manager dialog.
    { "{scanned} scanned · {found} found", "{scanned}개 검색됨 · {found}개 찾음", "{scanned} 件スキャン済み · {found} 件検出" },
    { "{count} cached plug-ins", "저장된 플러그인 {count}개", "保存済みプラグイン {count} 件" },
    { "{count} failed validation", "{count}개 검증 실패", "{count} 件が検証に失敗" },
    { "Last rescan {time}", "마지막 검색 {time}", "前回の再スキャン {time}" },
    { "Discover", "찾기", "検出" },
    { "Rescan", "다시 검색", "再スキャン" },
    { "Current Plugin:", "현재 플러그인:", "現在のプラグイン:" },
    { "Scanning plugin folders…", "플러그인 폴더 검색 중…", "プラグインフォルダをスキャン中…" },
    { "No plugins match this filter.", "이 필터와 일치하는 플러그인이 없습니다.", "このフィルターに一致するプラグインはありません。" },
    { "Plugin", "플러그인", "プラグイン" },
    { "Effect", "이펙트", "エフェクト" },
    // The effect picker.
    { "Clear search", "검색 지우기", "検索をクリア" },
    { "Search Tramelo FX", "Tramelo FX 검색", "Tramelo FX を検索" },
    { "Search on-device plugins", "이 기기의 플러그인 검색", "このデバイスのプラグインを検索" },
    { "Discover Plug-ins", "플러그인 찾기", "プラグインを探す" },
    { "No Tramelo FX match your search", "검색과 일치하는 Tramelo FX가 없습니다", "検索に一致する Tramelo FX はありません" },
    { "No plugins match your search", "검색과 일치하는 플러그인이 없습니다", "検索に一致するプラグインはありません" },
    { "Add to favorites", "즐겨찾기에 추가", "お気に入りに追加" },
    { "Remove from favorites", "즐겨찾기에서 제거", "お気に入りから削除" },
    // The chain presets: their names and confirmations.
    { "Concert Hall", "콘서트 홀", "コンサートホール" },
    { "Echoes", "에코", "エコー" },
    { "LoFi Effect", "로파이 효과", "ローファイ効果" },
    { "Applies wide reverb and subtle EQ to simulate a live concert space.", "넓은 리버브와 은은한 EQ로 라이브 콘서트 공간을 재현합니다.",
      "広がりのあるリバーブと控えめなEQで、ライブのコンサート会場を再現します。" },
    { "Applies reverb and delay to give an echo effect.", "리버브와 딜레이로 에코 효과를 줍니다.", "リバーブとディレイでエコー効果を加えます。" },
    { "Applies filters and soft distortion for a vintage, relaxed vibe.", "필터와 부드러운 디스토션으로 빈티지하고 편안한 분위기를 냅니다.",
      "フィルターと柔らかなディストーションで、ヴィンテージ感のあるくつろいだ雰囲気に仕上げます。" },
    { "Load Preset", "프리셋 불러오기", "プリセットを読み込む" },
    // The editor's notices about chain edits.
    { "Could not load this effect plugin.", "이 이펙트 플러그인을 불러올 수 없습니다.", "このエフェクトプラグインを読み込めませんでした。" },
    { "Copied row effects.", "트랙 이펙트를 복사했습니다.", "トラックエフェクトをコピーしました。" },
    { "Copied master effects.", "마스터 이펙트를 복사했습니다.", "マスターエフェクトをコピーしました。" },
    { "Copy effects first.", "먼저 이펙트를 복사하세요.", "先にエフェクトをコピーしてください。" },
    { "Pasted row effects.", "트랙 이펙트를 붙여넣었습니다.", "トラックエフェクトを貼り付けました。" },
    { "Pasted master effects.", "마스터 이펙트를 붙여넣었습니다.", "マスターエフェクトを貼り付けました。" },
    { "This row has no effects to clear.", "이 트랙에는 지울 이펙트가 없습니다.", "このトラックには消去するエフェクトがありません。" },
    { "Master has no effects to clear.", "마스터에는 지울 이펙트가 없습니다.", "マスターには消去するエフェクトがありません。" },
    { "Cleared row effects.", "트랙 이펙트를 지웠습니다.", "トラックエフェクトを消去しました。" },
    { "Cleared master effects.", "마스터 이펙트를 지웠습니다.", "マスターエフェクトを消去しました。" },
    // The built-in effect catalogue: its categories and effects.
    { "EQ", "EQ", "EQ" },
    { "Dynamics", "다이내믹스", "ダイナミクス" },
    { "Spatial", "공간", "空間系" },
    { "Modulation", "모듈레이션", "モジュレーション" },
    { "Tool", "도구", "ツール" },
    { "EQ 3-Band", "3밴드 EQ", "3バンドEQ" },
    { "EQ Parametric", "파라메트릭 EQ", "パラメトリックEQ" },
    { "Compressor", "컴프레서", "コンプレッサー" },
    { "Dynamic Softener", "다이내믹 소프트너", "ダイナミックソフナー" },
    { "Transient Shaper", "트랜지언트 셰이퍼", "トランジェントシェイパー" },
    { "Clipper", "클리퍼", "クリッパー" },
    // The clipper's legacy name, which older projects keep.
    { "Tramelo Clipper", "Tramelo 클리퍼", "Tramelo クリッパー" },
    { "Limiter", "리미터", "リミッター" },
    { "De-Esser", "디에서", "ディエッサー" },
    { "Delay", "딜레이", "ディレイ" },
    { "Stereo Pro", "스테레오 프로", "ステレオプロ" },
    { "Chorus", "코러스", "コーラス" },
    { "Vibrato", "비브라토", "ビブラート" },
    { "Pitch Shift", "피치 시프트", "ピッチシフト" },
    { "Pitch Corrector", "피치 보정", "ピッチ補正" },
    { "Volume Shaper", "볼륨 셰이퍼", "ボリュームシェイパー" },
    { "Time Shaper", "타임 셰이퍼", "タイムシェイパー" },
    { "Distortion", "디스토션", "ディストーション" },
    { "Degrade", "디그레이드", "デグレード" },
};
} // namespace

// Several English texts share a translation, so a translated text can't be turned back into its
// English one: "Plugin" and "plugins" are both "플러그인" and "プラグイン", and "Remove favorite" and
// "Remove from favorites" have the same Japanese. Rows with two markers need both in every column:
// 40 scanned and 12 found gives "40 scanned · 12 found", "40개 검색됨 · 12개 찾음" and "40 件スキャン済み · 12
// 件検出". Notices for a row and for the master are separate full sentences, not one template, so a
// change of wording has to be made in both.
std::span<const L10nEntry> l10nEffectChainTexts()
{
    // No row is copied: the span points into the array, which has static storage duration and so
    // stays valid for the whole run. Moving the array into this function as an ordinary local
    // would leave the caller with a dangling view. The texts are plain narrow literals with Korean
    // and Japanese characters, so their bytes depend on the encoding the source is saved in and
    // the one the compiler uses for literals; both have to suit the code that reads them.
    return effectChainTexts;
}

} // namespace tramelo
