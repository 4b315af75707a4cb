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
    const auto selected = scene.addClip(0, 500, 1500);
    scene.clip(scene.addClip(0, 2400, 1600)).label = "Vocal take";
    const auto midi = scene.addClip(1, 0, 2000, true);
    scene.clip(midi).midiNotes = { MidiNote { "a", 60, 0.5, 0.5, 0.9 }, MidiNote { "b", 64, 1.0, 1.0, 0.5 }, MidiNote { "c", 72, 2.5, 0.75, 0.2 } };
    scene.clip(scene.addClip(1, 2500, 1500, true)).instrumentName = "Grand Piano";
    scene.in.selectedClipIndices = { selected };
    scene.in.primarySelectedClipIndex = selected;
    scene.in.gestures.drop = TimelineClipGesturePreviews::DropPreview { 2, 1000, 2600, true };

    const auto rulerHeight = static_cast<int>(std::ceil(TimelineRuler::rulerHeight));
    juce::Image image(juce::Image::ARGB, 480 * scale, (330 + rulerHeight) * scale, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
    g.fillAll(juce::Colours::black);
    RulerPainter ruler { 0.1, 250, 480, 120, 4, 4, 4 };
    ruler.paint(g, { 0.0f, 0.0f, 480.0f, static_cast<float>(TimelineRuler::rulerHeight) });
    g.addTransform(juce::AffineTransform::translation(0.0f, static_cast<float>(rulerHeight)));
    const auto painter = scene.painter();
    painter.paint(g, { 0.0f, 0.0f, 480.0f, 330.0f });
    painter.drawPlayhead(g, 330.0f);
    return image;
}

TEST(TimelinePainterGolden, TheArrangementInEachLanguageAndAtTwiceTheScale)
{
    ui::TypefaceSetup::install();
    for (const auto* language : { "en", "ko", "ja" })
        EXPECT_EQ(testing::compareWithGolden(arrangement(language, 1), juce::String("timeline/arrangement_") + language), "");
    EXPECT_EQ(testing::compareWithGolden(arrangement("en", 2), "timeline/arrangement_en_x2"), "");
}

} // namespace
} // namespace tramelo
