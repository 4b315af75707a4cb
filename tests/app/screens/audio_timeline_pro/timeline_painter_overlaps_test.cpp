#include "tests/app/screens/audio_timeline_pro/timeline_painter_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tramelo
{
namespace
{
using testing::near;
using testing::PainterScene;
using testing::pixelAt;

using testing::emptyLane;
const juce::Colour stackEdge(0xFFF5F8FC);

float brightness(juce::Colour c)
{
    return c.getPerceivedBrightness();
}

// Rows 0 and 1 of a scene are one group, "drums" and " drums ", row 1 folded.
void collapseFirstTwoRows(PainterScene& scene)
{
    scene.view.rows[0].groupId = "drums";
    scene.view.rows[1].groupId = " drums ";
    scene.in.hiddenRows = { 1 };
}

TEST(TimelinePainterOverlaps, CrossfadeCurvesAreDrawnOverTheOverlapOnlyInTheCurveModes)
{
    // Clips 0..1000 and 500..1500 ms: the box spans x 50..100 over the clip
    // area 12..105, its curves inside 51.5..98.5 and 14.5..102.5.
    for (const auto* mode : { "linear", "equal_power", "s_curve", "cut", "off" })
    {
        PainterScene scene;
        scene.view.crossfadeMode = mode;
        scene.addClip(0, 0, 1000);
        scene.addClip(0, 500, 1000);
        const auto image = scene.render();
        const bool curved = std::string(mode) != "cut" && std::string(mode) != "off";
        const auto meet = crossfadeCurves(curved ? mode : "linear", 51.5, 14.5, 98.5, 102.5).fadeIn[14];
        const auto body = pixelAt(image, 75, 80);
        const auto atMeet = pixelAt(image, meet.x, meet.y);
        if (curved)
            EXPECT_GT(brightness(atMeet), brightness(body) + 0.15f) << mode;
        else
            EXPECT_EQ(atMeet, body) << mode;
    }
}

TEST(TimelinePainterOverlaps, OverlapsAreTakenWhereTheFrameShowsClipsAndNeverOnFoldedRows)
{
    PainterScene scene;
    const auto a = scene.addClip(0, 0, 1000);
    const auto b = scene.addClip(0, 2000, 1000);
    const auto c = scene.addClip(1, 500, 1000);
    scene.in.selectedClipIndices = { a, b };
    EXPECT_TRUE(scene.painter().overlapByClip().empty());

    // Both selected clips dragged one row down: the first lands on c.
    scene.in.gestures.dragClipIndex = a;
    scene.in.gestures.dragTargetStartMs = 0.0;
    scene.in.gestures.dragTargetRow = 1;
    EXPECT_EQ(scene.painter().overlapByClip(), (std::set<int> { a, c }));
    EXPECT_EQ(scene.painter().crossfadeVisuals("equal_power"), (std::vector<TimelineCrossfadeVisual> { { 1, 500, 1000, "equal_power" } }));

    // A single clip dragged alone takes its target even without a row.
    scene.in.selectedClipIndices = { a };
    scene.in.gestures.dragTargetRow.reset();
    scene.in.gestures.dragTargetStartMs = 2500.0;
    EXPECT_EQ(scene.painter().overlapByClip(), (std::set<int> { a, b }));

    PainterScene folded;
    collapseFirstTwoRows(folded);
    folded.addClip(1, 0, 1000);
    folded.addClip(1, 500, 1000);
    EXPECT_EQ(folded.painter().overlapByClip().size(), 2u);
    EXPECT_TRUE(folded.painter().crossfadeVisuals("equal_power").empty());
}

TEST(TimelinePainterOverlaps, AStackedMidiClipShowsItsEdgeOnlyOutsideALaterOne)
{
    // MIDI clips at x 0..120 and 50..170 on row 0; the later one on top.
    // (Beat lines of the grid lie at every 50 px.)
    PainterScene scene;
    scene.addClip(0, 0, 1200, true);
    scene.addClip(0, 500, 1200, true);
    EXPECT_EQ(scene.painter().midiStackByClip(), (std::set<int> { 0, 1 }));
    const auto image = scene.render();
    EXPECT_TRUE(near(pixelAt(image, 0.5, 60), stackEdge, 6));
    EXPECT_TRUE(near(pixelAt(image, 50.5, 60), stackEdge, 6));
    // The first clip's right edge lies under the second: its pixels are those of the overlap.
    for (const auto x : { 119.5, 120.5 })
        EXPECT_EQ(pixelAt(image, x, 60), pixelAt(image, 110.5, 60)) << x;
    EXPECT_FALSE(near(pixelAt(image, 110.5, 60), stackEdge, 40));
}

TEST(TimelinePainterOverlaps, ASelectedStackedMidiClipGetsItsInnerBorderOnlyWhenWiderThan16Px)
{
    const juce::Colour innerOrange(0xFFFFA04A);
    for (const auto& [width, inner] : std::vector<std::pair<double, bool>> { { 16.0, false }, { 17.0, true }, { 24.0, true } })
    {
        PainterScene scene;
        const auto a = scene.addClip(0, 0, width * 10.0, true);
        scene.addClip(0, width * 5.0, 1000, true);
        scene.in.selectedClipIndices = { a };
        scene.in.primarySelectedClipIndex = a;
        EXPECT_EQ(near(pixelAt(scene.render(), 2.5, 60), innerOrange, 6), inner) << width << " px";
    }
}

TEST(TimelinePainterOverlaps, ACollapsedGroupDrawsOneSummaryBoxOnItsLeadRowInsteadOfItsClips)
{
    // Clips of the group at x 50..100 (lead row) and 150..250 (folded row):
    // the box spans x 50..250 over the lead row's clip area 12..105.
    PainterScene scene;
    collapseFirstTwoRows(scene);
    scene.addClip(0, 500, 500);
    scene.addClip(1, 1500, 1000);
    const auto other = scene.addClip(2, 0, 500);
    const auto image = scene.render();
    const auto top = emptyLane.overlaidWith(juce::Colour(0xFFE5EAF0).withAlpha(0.74f));
    EXPECT_TRUE(near(pixelAt(image, 120, 14), top, 6));
    EXPECT_EQ(pixelAt(image, 75, 60), pixelAt(image, 120, 60)); // the lead row's clip is a miniature, not a clip
    EXPECT_TRUE(near(pixelAt(image, 40, 60), emptyLane));
    EXPECT_TRUE(near(pixelAt(image, 260, 60), emptyLane));

    // Nothing of the group in the frame: no box.
    scene.in.visibleClipIndices = { other };
    EXPECT_TRUE(near(pixelAt(scene.render(), 120, 14), emptyLane));
}

TEST(TimelinePainterOverlaps, ASummaryMiniatureStretchesItsWaveformAsTheClipDoes)
{
    // A clip of 1000 ms of source shown over 2000 ms, its first fifth loud:
    // at twice the length the loud part reaches 40 px into the clip, not 20.
    PainterScene scene;
    collapseFirstTwoRows(scene);
    const auto clip = scene.addClip(1, 1500, 2000);
    auto peaks = std::make_shared<const std::vector<double>>(std::vector<double> { 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    scene.view.callbacks.clipTrimEndMs = [](const EditorClip&) { return 1000.0; };
    scene.view.callbacks.clipSourceDurationMs = [](const EditorClip&) { return 1000.0; };
    scene.view.callbacks.clipWaveform = [peaks](const EditorClip&) { return peaks; };
    ASSERT_EQ(clip, 0);
    const auto image = scene.render();
    const auto background = pixelAt(image, 150 + 60, 58);
    EXPECT_GT(brightness(pixelAt(image, 150 + 30, 58)), brightness(background) + 0.05f);
}

TEST(TimelinePainterOverlaps, TheRecordingEnvelopeCoversSeventyPercentOfTheClipAreaAtFullScale)
{
    // Clip area 12..105 on row 0: centre 58.5, a full-scale peak 25.95..91.05.
    const auto red = [](juce::Colour c) { return c.getRed() > 150 && c.getGreen() < 110; };
    PainterScene scene;
    scene.view.isRecording = true;
    scene.view.recordingPreviewRowIndex = 0;
    scene.view.recordingPeaks = { 1.0, 1.0 };
    scene.view.recordingPeakTimesMs = { 0.0, 100.0 };
    scene.in.playheadX = 30; // 300 ms recorded
    const auto image = scene.render();
    for (const auto& [y, inside] : std::vector<std::pair<double, bool>> { { 24, false }, { 27, true }, { 58, true }, { 90, true }, { 92, false } })
        EXPECT_EQ(red(pixelAt(image, 10, y)), inside) << "y " << y;
    EXPECT_FALSE(red(pixelAt(image, 40, 58))); // past the playhead

    collapseFirstTwoRows(scene);
    scene.view.recordingPreviewRowIndex = 1; // folded away
    const auto folded = scene.render();
    for (const auto y : { 58.0, 160.0 })
        EXPECT_FALSE(red(pixelAt(folded, 10, y))) << "y " << y;
}

TEST(TimelinePainterOverlaps, BoxesFarOffTheCanvasAreDrawnWhereTheyAreSeen)
{
    // A crossfade and a summary reaching 10^13 px to the right, and a
    // clip that has no finite end.
    PainterScene scene;
    scene.view.rows[2].groupId = "g";
    scene.view.rows.push_back(TimelineRow { .rowId = 4, .groupId = "g" });
    scene.in.hiddenRows = { 3 };
    scene.addClip(0, 0, 1.0e14);
    scene.addClip(0, 500, 1.0e14);
    scene.addClip(2, 300, 1.0e14);
    const auto image = scene.render();
    // The box's left outline, then the fade-out still at the top and the
    // fade-in at the bottom across the canvas.
    EXPECT_GT(brightness(pixelAt(image, 50, 60)), brightness(pixelAt(image, 45, 60)));
    EXPECT_GT(brightness(pixelAt(image, 300, 14.5)), brightness(pixelAt(image, 300, 60)) + 0.15f);
    // The summary of row 2 starts at x 30 and fills the rest of the lane.
    const auto summaryTop = emptyLane.overlaidWith(juce::Colour(0xFFE5EAF0).withAlpha(0.74f));
    EXPECT_TRUE(near(pixelAt(image, 210, 2 * 102 + 14), summaryTop, 6));
    EXPECT_TRUE(near(pixelAt(image, 20, 2 * 102 + 14), emptyLane));

    PainterScene endless;
    endless.addClip(0, 0, 1000);
    endless.addClip(0, 500, std::numeric_limits<double>::infinity());
    endless.render(); // nothing to assert but that it draws without faults
}

} // namespace
} // namespace tramelo
