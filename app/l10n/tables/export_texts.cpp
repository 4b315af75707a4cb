/*
 * Supplies the three-language wording for exporting a mix: the setting values, the run and its
 * errors, the settings sheet, and the success and preview views. The constant rows stay private to
 * this source file and leave it through one accessor as a read-only span. Units such as dBTP and
 * abbreviations such as VBR are the same in all three columns.
 */
#include "app/l10n/tables/l10n_sections.h"

namespace tramelo
{
namespace
{
// The export settings' value texts that are translated; format and MP3 mode
// names stay as they are.
constexpr L10nEntry exportTexts[] = {
    { "highest", "최고 품질", "最高音質" },
    { "smaller file", "작은 파일", "小さいファイル" },
    { "Stereo", "스테레오", "ステレオ" },
    { "Mono", "모노", "モノラル" },
    { "Draft (fast)", "초안 (빠름)", "ドラフト (高速)" },
    { "Good", "좋음", "良い" },
    { "Best", "최고", "最高" },
    // The export run and its panel.
    { "Export canceled or failed.", "내보내기가 취소되었거나 실패했습니다.", "書き出しがキャンセルされたか失敗しました。" },
    { "No audio tracks selected", "선택된 오디오 트랙이 없습니다", "オーディオトラックが選択されていません" },
    { "Stop recording before exporting.", "내보내기 전에 녹음을 중지하세요.", "書き出す前に録音を停止してください。" },
    { "Export failed", "내보내기 실패", "書き出しに失敗しました" },
    { "Export failed: Output file missing or too small.", "내보내기 실패: 출력 파일이 없거나 너무 작습니다.",
      "書き出しに失敗しました: 出力ファイルがないか小さすぎます。" },
    { "Export error", "내보내기 오류", "書き出しエラー" },
    { "The rendered mix could not be read.", "렌더링된 믹스를 읽을 수 없습니다.", "レンダリングしたミックスを読み込めませんでした。" },
    // Why the chosen file could not be saved.
    { "Could not save “{path}”.", "“{path}”을(를) 저장할 수 없습니다.", "「{path}」を保存できませんでした。" },
    { "Could not save “{path}”. {reason}", "“{path}”을(를) 저장할 수 없습니다. {reason}", "「{path}」を保存できませんでした。{reason}" },
    { "“{path}” is a file this project uses. Choose another name.", "“{path}”은(는) 이 프로젝트가 사용하는 파일입니다. 다른 이름을 선택하세요.", "「{path}」はこのプロジェクトが使用しているファイルです。別の名前を選んでください。" },
    { "The export could not be saved.", "내보낸 파일을 저장할 수 없습니다.", "書き出したファイルを保存できませんでした。" },
    { "Could not open export options.", "내보내기 옵션을 열 수 없습니다.", "書き出しオプションを開けませんでした。" },
    { "Save export", "내보낸 파일 저장", "書き出したファイルを保存" },
    { "Exporting...", "내보내는 중...", "書き出し中..." },
    { "Export progress", "내보내기 진행률", "書き出しの進行状況" },
    // The settings sheet and panel.
    { "Start export", "내보내기 시작", "書き出しを開始" },
    { "Advanced options", "고급 옵션", "詳細オプション" },
    { "Sample rate", "샘플 레이트", "サンプルレート" },
    { "Channels", "채널", "チャンネル" },
    { "Resample quality", "리샘플 품질", "リサンプル品質" },
    { "Normalize loudness", "라우드니스 노멀라이즈", "ラウドネスをノーマライズ" },
    { "Limiter ceiling (dBTP)", "리미터 상한 (dBTP)", "リミッター上限 (dBTP)" },
    { "Bit depth", "비트 심도", "ビット深度" },
    { "Enable dithering", "디더링 사용", "ディザリングを有効にする" },
    { "Encoding mode", "인코딩 모드", "エンコードモード" },
    { "Bit rate", "비트레이트", "ビットレート" },
    { "VBR quality", "VBR 품질", "VBR品質" },
    // The success views and the preview player.
    { "Successfully Exported!", "내보내기 완료!", "書き出しが完了しました！" },
    { "Share", "공유", "共有" },
    { "Show in File Explorer", "파일 탐색기에서 보기", "エクスプローラーで表示" },
    { "Export again", "다시 내보내기", "もう一度書き出す" },
    { "Exit to Projects", "프로젝트로 나가기", "プロジェクトに戻る" },
    { "Upload on Platform", "플랫폼에 업로드", "プラットフォームにアップロード" },
    { "Platform upload coming soon", "플랫폼 업로드는 곧 제공됩니다", "プラットフォームへのアップロードは近日対応予定です" },
    { "Failed to share.", "공유하지 못했습니다.", "共有できませんでした。" },
    { "Could not show the saved export.", "저장된 내보내기 파일을 표시할 수 없습니다.", "保存した書き出しファイルを表示できませんでした。" },
    { "Preparing preview...", "미리 듣기 준비 중...", "プレビューを準備中..." },
    { "Could not play the preview.", "미리 듣기를 재생할 수 없습니다.", "プレビューを再生できませんでした。" },
};
} // namespace

// A failed save has one row with {reason} and one without, so a missing reason leaves no stray gap
// at the end. For the path mix.wav the short row gives "Could not save “mix.wav”." and
// "「mix.wav」を保存できませんでした。". The Japanese row puts {reason} straight after its full stop, while
// English and Korean have a space there, so the spacing belongs to the row and not to the inserted
// text.
std::span<const L10nEntry> l10nExportTexts()
{
    // "Exporting..." and "Preparing preview..." are written with three periods, not the single "…"
    // character found in other sections; to an exact string comparison these are different texts.
    return exportTexts;
}

} // namespace tramelo
