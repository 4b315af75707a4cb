/*
 * Stores the editor's notices as constant rows and returns them through one function. Two kinds of
 * row are mixed here. The first ones are mainly pieces of a sentence, to be set around a number or
 * a direction, and the later ones are mainly complete messages. A piece makes sense only beside
 * its partners, so its translation is worded for that one sentence and the pieces have to be
 * changed together.
 */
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
    { "Project is still loading. Please wait.", "프로젝트를 아직 불러오는 중입니다. 잠시 기다려 주세요.",
      "プロジェクトを読み込み中です。しばらくお待ちください。" },
    { "Audio output is unavailable. Please try again.", "오디오 출력을 사용할 수 없습니다. 다시 시도해 주세요.",
      "オーディオ出力を利用できません。もう一度お試しください。" },
    { "Audio is temporarily unavailable. Please try again.", "오디오를 일시적으로 사용할 수 없습니다. 다시 시도해 주세요.",
      "オーディオが一時的に利用できません。もう一度お試しください。" },
    { "Sound is ready.", "사운드가 준비되었습니다.", "サウンドの準備ができました。" },
    { "A phone call is using the audio. Sound will start when the call ends.",
      "전화 통화가 오디오를 사용 중입니다. 통화가 끝나면 소리가 재생됩니다.",
      "電話がオーディオを使用しています。通話が終わるとサウンドが始まります。" },
    { "A voice or video call is using the audio. Sound will start when the call ends.",
      "음성 또는 영상 통화가 오디오를 사용 중입니다. 통화가 끝나면 소리가 재생됩니다.",
      "音声通話またはビデオ通話がオーディオを使用しています。通話が終わるとサウンドが始まります。" },
    { "Another app is using the audio. Sound will start when it stops.",
      "다른 앱이 오디오를 사용 중입니다. 그 앱이 멈추면 소리가 재생됩니다.",
      "別のアプリがオーディオを使用しています。停止するとサウンドが始まります。" },
    { "Audio Clip", "오디오 클립", "オーディオクリップ" },
    { "MIDI Clip", "MIDI 클립", "MIDIクリップ" },
    { "This clip could not be added because its data is invalid.", "데이터가 올바르지 않아 이 클립을 추가할 수 없습니다.",
      "データが無効なため、このクリップを追加できませんでした。" },
    { "The clip media is unavailable. Nothing was added.", "클립 미디어를 사용할 수 없습니다. 아무것도 추가되지 않았습니다.",
      "クリップのメディアを利用できません。何も追加されませんでした。" },
    { "This device could not add another clip right now. The project was not changed.",
      "지금은 이 기기에서 클립을 더 추가할 수 없습니다. 프로젝트는 변경되지 않았습니다.",
      "このデバイスでは今はクリップをこれ以上追加できません。プロジェクトは変更されていません。" },
    { "The clip could not be added safely. The project was not changed.",
      "클립을 안전하게 추가할 수 없습니다. 프로젝트는 변경되지 않았습니다.",
      "クリップを安全に追加できませんでした。プロジェクトは変更されていません。" },
    { "Tramelo can't read this audio file. Nothing was added.", "Tramelo에서 이 오디오 파일을 읽을 수 없습니다. 아무것도 추가되지 않았습니다.",
      "Tramelo ではこのオーディオファイルを読み込めません。何も追加されませんでした。" },
    { "Audio clips cannot be placed on instrument lanes.", "오디오 클립은 악기 레인에 놓을 수 없습니다.",
      "オーディオクリップは楽器レーンに配置できません。" },
    { "Glue clips on one row at a time.", "클립 붙이기는 한 번에 한 트랙에서만 할 수 있습니다.",
      "クリップの結合は一度に1つのトラックで行ってください。" },
    { "Gluing selected clips...", "선택한 클립을 붙이는 중...", "選択したクリップを結合しています..." },
    { "Could not glue these clips.", "이 클립들을 붙일 수 없습니다.", "これらのクリップを結合できませんでした。" },
    { "Glue render was empty.", "붙인 결과가 비어 있습니다.", "結合したレンダリングが空でした。" },
    { "Could not switch instrument for this MIDI clip.", "이 MIDI 클립의 악기를 바꿀 수 없습니다.",
      "このMIDIクリップの楽器を切り替えられませんでした。" },
    { "Clip now follows tempo and preserves pitch.", "클립이 이제 템포를 따르며 피치를 유지합니다.",
      "クリップはテンポに追従し、ピッチを保持します。" },
    { "Clip now follows tempo with resample mode.", "클립이 이제 리샘플 모드로 템포를 따릅니다.",
      "クリップはリサンプルモードでテンポに追従します。" },
    { "Clip tempo mode turned off.", "클립 템포 모드가 꺼졌습니다.", "クリップのテンポモードをオフにしました。" },
    // Leaving the editor.
    { "Rename failed", "이름 변경 실패", "名前の変更に失敗しました" },
    { "Saved on this device. A cloud save for this project was started under another account and cannot be completed "
      "with this account.",
      "이 기기에 저장했습니다. 이 프로젝트의 클라우드 저장이 다른 계정에서 시작되어 이 계정으로는 완료할 수 없습니다.",
      "このデバイスに保存しました。このプロジェクトのクラウド保存は別のアカウントで開始されたため、このアカウントでは完了できません。" },
    { "Saved on this device. This project belongs to another account, so it cannot be saved to this account’s cloud.",
      "이 기기에 저장했습니다. 이 프로젝트는 다른 계정의 것이라 이 계정의 클라우드에 저장할 수 없습니다.",
      "このデバイスに保存しました。このプロジェクトは別のアカウントのものなので、このアカウントのクラウドには保存できません。" },
    { "Saved a separate copy: {name}", "별도 사본을 저장했습니다: {name}", "別のコピーを保存しました: {name}" },
    { "Project renamed", "프로젝트 이름이 변경되었습니다", "プロジェクト名を変更しました" },
    { "Comments could not be saved. Your draft is kept. Try again.",
      "댓글을 저장하지 못했습니다. 초안은 유지됩니다. 다시 시도하세요.",
      "コメントを保存できませんでした。下書きは保持されています。もう一度お試しください。" },
    { "Finish draft recovery before leaving this window.", "이 창을 나가기 전에 초안 복구를 마치세요.",
      "このウィンドウを閉じる前に下書きの復元を完了してください。" },
    { "Project save failed. Your edits are kept. Retry to finish saving.",
      "프로젝트를 저장하지 못했습니다. 편집 내용은 유지됩니다. 다시 시도하여 저장을 마치세요.",
      "プロジェクトを保存できませんでした。編集内容は保持されています。再試行して保存を完了してください。" },
};
} // namespace

// Take a count of 3: "Created" and "kick-synced sidechain clips." enclose it in English, while the
// Korean pieces put a colon before the number and a counter word after it. Short pieces are
// therefore unfit for general use: "by" is translated as an amount of movement, and "Created"
// carries that colon. In the long cloud save message, two neighbouring literals are joined by the
// compiler, so the space after "completed" is needed to keep it apart from "with".
std::span<const L10nEntry> l10nEditorNoticeTexts()
{
    // The unnamed namespace keeps the very general name "texts" local, so another source file can
    // use the same name without a clash at link time. Punctuation is part of a row as well: "this
    // account’s cloud" has a curly apostrophe and "can't read" a straight one, and a string typed
    // with the other form is a different string. A notice about a row says "track" in Korean and
    // Japanese, a choice to keep when adding more.
    return texts;
}

} // namespace tramelo
