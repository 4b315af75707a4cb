/*
 * Paints two dense arrangements and compares each whole image with a stored golden one, which
 * catches changes that single-pixel tests don't sample. Each builder fills a PainterScene, takes
 * one painter from it after the last edit, and draws the clips first and the playhead over them.
 * The language reaches the picture through the translated default labels, so each language has its
 * own golden image. Moving any clip, row or colour here changes the picture and calls for new
 * golden images.
 */
#include "app/l10n/l10n.h"
#include "app/screens/audio_timeline_pro/timeline_ruler.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/screens/audio_timeline_pro/timeline_painter_fixture.h"
#include "tests/app/widgets/golden_image.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// The ruler above the canvas, as the timeline stacks them: audio and MIDI
// clips with and without labels, a selected clip's handles, a drop preview,
// the grid and the playhead.
juce::Image arrangement(const std::string& language, int scale)
{
    const L10nContext context { Locale::parse(language), nullptr };
    testing::PainterScene scene;
    scene.width = 480;
    scene.height = 330;
    scene.in.canvasWidth = 480;
    scene.in.scrollMs = 250;
    scene.in.playheadX = 262;
    scene.in.audioClipLabel = L10n::translate(context, "Audio Clip");
    scene.in.midiClipLabel = L10n::translate(context, "MIDI Clip");
    scene.view.rows[1].kind = TimelineRowKind::instrument;
    scene.view.rows[1].color = 0xFF3A8F6B;
    // With the view scrolled by 250 ms, this clip covers x 25 to 175, which leaves room on the
    // canvas for the handle at its left.
    const auto selected = scene.addClip(0, 500, 1500);
    scene.clip(scene.addClip(0, 2400, 1600)).label = "Vocal take";
    // Starts 25 px left of the canvas, so its decorations are also drawn for a clip that is partly
    // scrolled out.
    const auto midi = scene.addClip(1, 0, 2000, true);
    scene.clip(midi).midiNotes = { MidiNote { "a", 60, 0.5, 0.5, 0.9 }, MidiNote { "b", 64, 1.0, 1.0, 0.5 }, MidiNote { "c", 72, 2.5, 0.75, 0.2 } };
    scene.clip(scene.addClip(1, 2500, 1500, true)).instrumentName = "Grand Piano";
    scene.in.selectedClipIndices = { selected };
    scene.in.primarySelectedClipIndex = selected;
    scene.in.gestures.drop = TimelineClipGesturePreviews::DropPreview { 2, 1000, 2600, true };

    // Rounded up to whole pixels, so the ruler fits completely above the canvas and the canvas
    // starts on a pixel boundary at either scale.
    const auto rulerHeight = static_cast<int>(std::ceil(TimelineRuler::rulerHeight));
    juce::Image image(juce::Image::ARGB, 480 * scale, (330 + rulerHeight) * scale, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
    g.fillAll(juce::Colours::black);
    // The scale of 0.1 px per ms, the scroll of 250 ms and the width of 480 px repeat the scene's
    // values. They have to change together, or the ruler no longer lines up with the clips.
    RulerPainter ruler { 0.1, 250, 480, 120, 4, 4, 4 };
    ruler.paint(g, { 0.0f, 0.0f, 480.0f, static_cast<float>(TimelineRuler::rulerHeight) });
    // Added after the scale, so the shift is in unscaled pixels. At scale 2 it moves the canvas
    // down by twice the ruler height, matching the image size above.
    g.addTransform(juce::AffineTransform::translation(0.0f, static_cast<float>(rulerHeight)));
    const auto painter = scene.painter();
    painter.paint(g, { 0.0f, 0.0f, 480.0f, 330.0f });
    painter.drawPlayhead(g, 330.0f);
    return image;
}

// Where clips meet: an s-curve crossfade, stacked MIDI clips with one
// selected, a collapsed group's summary on its lead row, and a recording.
juce::Image overlaps(const std::string& language)
{
    const L10nContext context { Locale::parse(language), nullptr };
    testing::PainterScene scene(5);
    scene.width = 480;
    scene.height = 420;
    scene.in.canvasWidth = 480;
    scene.in.audioClipLabel = L10n::translate(context, "Audio Clip");
    scene.in.midiClipLabel = L10n::translate(context, "MIDI Clip");
    scene.view.crossfadeMode = "s_curve";
    scene.view.rows[0].color = 0xFF3366CC;
    scene.addClip(0, 200, 2000);
    // Overlaps the clip before it from 1400 to 2200 ms, so the crossfade covers x 140 to 220.
    scene.addClip(0, 1400, 2200);
    scene.view.rows[1].kind = TimelineRowKind::instrument;
    scene.view.rows[1].color = 0xFF3A8F6B;
    scene.clip(scene.addClip(1, 300, 1800, true)).midiNotes = { MidiNote { "a", 60, 0.5, 1.0, 0.9 }, MidiNote { "b", 67, 2.0, 1.0, 0.6 } };
    // Overlaps the previous MIDI clip from 1500 to 2100 ms, and is the selected one of the two.
    const auto stacked = scene.addClip(1, 1500, 2000, true);
    scene.clip(stacked).midiNotes = { MidiNote { "c", 64, 0.5, 2.0, 0.7 } };
    scene.in.selectedClipIndices = { stacked };
    scene.in.primarySelectedClipIndex = stacked;
    scene.view.rows[2].groupId = "drums";
    scene.view.rows[3].groupId = "drums";
    // Row 3 takes no height, so row 4 moves up to y 316 and ends at 418, just inside the 420 px
    // image.
    scene.in.hiddenRows = { 3 };
    scene.clip(scene.addClip(2, 400, 900, true)).midiNotes = { MidiNote { "d", 48, 0.0, 0.5, 0.8 }, MidiNote { "e", 50, 1.0, 0.5, 0.8 } };
    // Lies on the hidden row, so it can appear only through the summary on row 2.
    scene.addClip(3, 2000, 1500);
    scene.view.isRecording = true;
    scene.view.recordingPreviewRowIndex = 4;
    scene.view.recordingStartMs = 500;
    // Times and peaks are paired by position, so both lists need the same length.
    scene.view.recordingPeakTimesMs = { 0, 200, 400, 600, 800, 1000, 1200, 1400 };
    scene.view.recordingPeaks = { 0.1, 0.6, 0.9, 0.4, 0.7, 1.0, 0.3, 0.5 };
    scene.in.playheadX = 210;

    juce::Image image(juce::Image::ARGB, 480, 420, true);
    juce::Graphics g(image);
    g.fillAll(juce::Colours::black);
    const auto painter = scene.painter();
    painter.paint(g, { 0.0f, 0.0f, 480.0f, 420.0f });
    painter.drawPlayhead(g, 420.0f);
    return image;
}

TEST(TimelinePainterGolden, OverlapsStacksGroupSummariesAndTheRecordingInEachLanguage)
{
    // Has to run before the first image is painted, because the typefaces decide how labels are
    // measured, cut and drawn.
    ui::TypefaceSetup::install();
    // An empty string from the comparison means a match; otherwise the test prints the text it
    // returned.
    for (const auto* language : { "en", "ko", "ja" })
        EXPECT_EQ(testing::compareWithGolden(overlaps(language), juce::String("timeline/overlaps_") + language), "");
}

TEST(TimelinePainterGolden, TheArrangementInEachLanguageAndAtTwiceTheScale)
{
    ui::TypefaceSetup::install();
    for (const auto* language : { "en", "ko", "ja" })
        EXPECT_EQ(testing::compareWithGolden(arrangement(language, 1), juce::String("timeline/arrangement_") + language), "");
    // Checks that the same layout, drawn with twice the pixels, stays sharp and aligned. One
    // language is enough, since the labels are covered above.
    EXPECT_EQ(testing::compareWithGolden(arrangement("en", 2), "timeline/arrangement_en_x2"), "");
}

} // namespace
} // namespace tramelo
