/*
 * Gathers the labels and explanations of the project settings, together with the transport button
 * texts, into constant rows behind one accessor. Several options use two rows, a short title and a
 * sentence that explains it, so a change in what an option does usually touches both. On and off
 * actions are separate rows, not one row with a slot.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// Texts of the editor's project settings.
constexpr L10nEntry editorProjectSettingsTexts[] = {
    { "Crossfade", "크로스페이드", "クロスフェード" },
    { "Cut", "자르기", "カット" },
    { "Linear Crossfade", "선형 크로스페이드", "リニアクロスフェード" },
    { "Equal Power Crossfade", "등전력 크로스페이드", "等パワークロスフェード" },
    { "S-Curve Crossfade", "S자 곡선 크로스페이드", "Sカーブクロスフェード" },
    { "Metronome", "메트로놈", "メトロノーム" },
    { "Metronome Volume", "메트로놈 볼륨", "メトロノーム音量" },
    { "Follow Playhead", "재생 헤드 따라가기", "再生ヘッドに追従" },
    { "Keep the arrange view on the playhead while playing, recording, looping, or jumping to the start.",
      "재생, 녹음, 루프 중이거나 처음으로 이동할 때 편곡 화면을 재생 헤드에 맞춥니다.",
      "再生、録音、ループ中や先頭へ戻るときに、アレンジビューを再生ヘッドに合わせます。" },
    { "Continuous scrolling", "연속 스크롤", "連続スクロール" },
    { "Hold the playhead still and slide the timeline under it, like the piano roll lock.",
      "피아노 롤 잠금처럼 재생 헤드를 고정하고 타임라인을 그 아래로 움직입니다.",
      "ピアノロールのロックのように、再生ヘッドを固定してタイムラインをその下で動かします。" },
    { "Sample Buffer Size", "샘플 버퍼 크기", "サンプルバッファサイズ" },
    { "MIDI Input Channel", "MIDI 입력 채널", "MIDI入力チャンネル" },
    { "All channels", "모든 채널", "すべてのチャンネル" },
    { "Channel {number}", "채널 {number}", "チャンネル {number}" },
    { "Unavailable", "사용할 수 없음", "利用できません" },
    { "Restart", "처음으로", "先頭へ" },
    { "Play", "재생", "再生" },
    { "Pause", "일시정지", "一時停止" },
    { "Stop recording", "녹음 중지", "録音を停止" },
    { "Enable loop", "루프 켜기", "ループをオンにする" },
    { "Disable loop", "루프 끄기", "ループをオフにする" },
    { "Enable metronome", "메트로놈 켜기", "メトロノームをオンにする" },
    { "Disable metronome", "메트로놈 끄기", "メトロノームをオフにする" },
    { "Project Settings", "프로젝트 설정", "プロジェクト設定" },
    { "Project Name", "프로젝트 이름", "プロジェクト名" },
    { "Audio & Devices", "오디오 및 장치", "オーディオとデバイス" },
    { "Timeline & Playback", "타임라인 및 재생", "タイムラインと再生" },
    { "MIDI & Plugins", "MIDI 및 플러그인", "MIDIとプラグイン" },
    { "Sharing & Comments", "공유 및 댓글", "共有とコメント" },
    { "Help & Diagnostics", "도움말 및 진단", "ヘルプと診断" },
    { "Timeline", "타임라인", "タイムライン" },
    { "Allow Multiple Expanded Rows", "여러 행 펼치기 허용", "複数の行の展開を許可" },
    { "Keep more than one track row expanded on desktop and tablet layouts.",
      "데스크톱과 태블릿 레이아웃에서 두 개 이상의 트랙 행을 펼쳐 둡니다.",
      "デスクトップとタブレットのレイアウトで、複数のトラック行を展開したままにします。" },
    { "Expand on Track Select", "트랙 선택 시 펼치기", "トラック選択時に展開" },
    { "Expand a track row when selecting it from the header.", "헤더에서 트랙 행을 선택하면 펼칩니다.",
      "ヘッダーからトラック行を選択したときに展開します。" },
    { "Close Rows on Outside Tap", "바깥을 탭하면 행 닫기", "外側をタップして行を閉じる" },
    { "Close expanded track rows when tapping outside them.", "펼친 트랙 행 바깥을 탭하면 닫습니다.",
      "展開したトラック行の外側をタップすると閉じます。" },
};
} // namespace

// "Restart" is translated as going back to the beginning, since it sits with the transport texts,
// so it does not suit restarting the application. "Channel {number}" takes the number as it should
// be read: 10 gives "Channel 10" and "채널 10". The choice of all channels has its own row and needs
// no number.
std::span<const L10nEntry> l10nEditorProjectSettingsTexts()
{
    // "Cut" stands among the crossfade choices, yet the note in the common texts says the edit
    // menu of text fields takes its Cut from the editor's rows, so check that menu before
    // rewording it.
    return editorProjectSettingsTexts;
}

} // namespace tramelo
