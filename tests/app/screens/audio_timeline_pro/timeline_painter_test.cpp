/*
 * Checks the timeline painter in two ways: by asking a painter built from a scene what it would
 * do, and by rendering the scene and reading pixels back. A test puts rows, clips and gestures on
 * a PainterScene and takes a new painter or image after it changes them. Unless a test sets its
 * own zoom, 1 px is 10 ms; rows start at y 10 and lie 102 px apart, with clips 2 px below the top
 * of their row. Several tests repeat at scale 2, so that their pixel checks hold on a denser image
 * too.
 */
#include "tests/app/screens/audio_timeline_pro/timeline_painter_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tramelo
{
namespace
{
using testing::near;
using testing::PainterScene;
using testing::pixelAt;

using testing::emptyLane;
// Compared exactly in the overlap test: the marked fill is opaque and hides the row's own colour.
const juce::Colour overlapFill(0xFFC06767);
const juce::Colour playheadOrange(0xFFFF9D47);

// A case edits a copy of the base scene and asks the copy's painter whether it must repaint
// against the painter of the untouched base. A missing true leaves a stale picture on screen; a
// wrong true for the playhead would redraw the timeline on each tick of playback.
TEST(TimelinePainter, TheRuleRepaintsForWhatItDrawsAndNotForAPlayheadTickAlone)
{
    // The text names the case in a failure, the function makes the edit, and the flag is the
    // answer expected of shouldRepaint.
    struct Case
    {
        const char* what;
        std::function<void(PainterScene&)> change;
        bool repaints;
    };
    const std::vector<Case> cases {
        { "nothing", [](PainterScene&) {}, false },
        { "the playhead while playing", [](PainterScene& s) { s.in.playheadX = 300; }, false },
        { "the playhead while recording",
          [](PainterScene& s) {
              s.view.isRecording = true;
              s.in.playheadX = 300;
          },
          true },
        { "the transport during a clip loop preview",
          [](PainterScene& s) {
              // The transport position counts here because a loop preview is set along with it;
              // the plain playhead case above moves with no preview and stays false.
              s.in.gestures.loop = TimelineClipGesturePreviews::LoopPreview { 0, 0.0, 0.0 };
              s.in.loopPreviewPlayheadMs = 900;
          },
          true },
        { "a negative waveform generation", [](PainterScene& s) { s.view.waveformGeneration = -1; }, true },
        { "a row id", [](PainterScene& s) { s.view.rows[1].rowId = 99; }, true },
        { "a row colour", [](PainterScene& s) { s.view.rows[1].color = 0xFF336699; }, true },
        { "a group id", [](PainterScene& s) { s.view.rows[2].groupId = "g"; }, true },
        { "a tab", [](PainterScene& s) { s.in.rowTabs = { 0, 1, 0 }; }, true },
        { "a stored panel height", [](PainterScene& s) { s.in.rowPanelHeights = { 0, 0, 120.0005 }; }, true },
        { "a panel height under a thousandth", [](PainterScene& s) { s.in.rowPanelHeights = { 0, 0, 0.0004 }; }, false },
        { "the selection order",
          [](PainterScene& s) { s.in.selectedClipIndices = { 1, 0 }; },
          true },
        { "the vertical offset", [](PainterScene& s) { s.in.verticalOffset = 20; }, true },
        { "the foreground grid", [](PainterScene& s) { s.in.foregroundGrid = false; }, true },
        { "the drop preview", [](PainterScene& s) { s.in.gestures.drop = TimelineClipGesturePreviews::DropPreview { 0, 0, 500, false }; }, true },
    };
    for (const auto& c : cases)
    {
        PainterScene base;
        base.addClip(0, 0, 1000);
        base.addClip(1, 0, 1000);
        base.in.rowTabs = { 0, 0, 0 };
        // The heights have three entries, as in the cases, so that just the last value differs:
        // 120.0005 against 0 repaints, while 0.0004 against 0 is under a thousandth and does not.
        base.in.rowPanelHeights = { 0, 0, 0 };
        // The selection case holds the same two clips in reverse, { 1, 0 }, so a comparison as
        // sets would miss it.
        base.in.selectedClipIndices = { 0, 1 };
        auto changed = base;
        const auto old = base.painter();
        c.change(changed);
        EXPECT_EQ(changed.painter().shouldRepaint(old), c.repaints) << c.what;
    }
    // A negative generation repaints even against an equal painter.
    PainterScene negative;
    // Both painters come from this one scene, so no difference between them can account for the
    // repaint.
    negative.view.waveformGeneration = -3;
    EXPECT_TRUE(negative.painter().shouldRepaint(negative.painter()));
}

// Clips of 0..1000 and 500..1500 ms lie at x 0..100 and 50..150. The samples at 25, 75 and 125
// fall in the first clip alone, in the overlap and in the second alone, so the mark must cover
// both clips whole and not just the part they share.
TEST(TimelinePainter, OverlappingAudioClipsAreMarkedOnlyWithCrossfadesOff)
{
    for (const auto scale : { 1, 2 })
        for (const auto* mode : { "off", " EQUAL-power ", "cut" })
        {
            // The mode " EQUAL-power " carries spaces, capitals and a hyphen; it must still not be
            // taken for "off".
            PainterScene scene;
            scene.view.rows[0].color = 0xFF3366CC;
            scene.view.crossfadeMode = mode;
            scene.addClip(0, 0, 1000);
            scene.addClip(0, 500, 1000);
            const auto image = scene.render(scale);
            const bool marked = std::string(mode) == "off";
            for (const auto x : { 25.0, 75.0, 125.0 })
                EXPECT_EQ(pixelAt(image, x, 60, scale) == overlapFill, marked) << mode << " at x " << x << " scale " << scale;
            // Unmarked, the clip is its row's colour at 70 percent over the empty lane. The
            // comparison is near and not exact because the blend is rounded.
            EXPECT_TRUE(near(pixelAt(image, 25, 60, scale), marked ? overlapFill : emptyLane.overlaidWith(juce::Colour(0xFF3366CC).withAlpha(0.7f))))
                << mode;
        }
}

// A corner is tested by one pixel just inside the clip's box: a round corner leaves the lane
// showing there, a square one covers it.
TEST(TimelinePainter, ClipsCutByTheCanvasEdgeHaveSquareCornersThereAndHalfAPixelDrawsNothing)
{
    for (const auto scale : { 1, 2 })
    {
        PainterScene scene;
        scene.in.scrollMs = 500;             // the first clip starts 50 px left of the canvas
        scene.addClip(0, 0, 1500);           // visible 0..100
        scene.addClip(1, 2750, 1000);        // 225..325, all corners round
        const auto image = scene.render(scale);
        // The clip's box begins at y 12 and is cut at x 0, so (0.2, 12.2) is the corner made by
        // the cut. A corner rounded there would make the clip look as if it began at the canvas
        // edge.
        EXPECT_NE(pixelAt(image, 0.2, 12.2, scale), emptyLane) << "square left corner, scale " << scale;
        EXPECT_EQ(pixelAt(image, 225.2, PainterScene::rowTop(1) + 2.2, scale), emptyLane) << "round corner, scale " << scale;

        PainterScene thin;
        // The empty scene is rendered first and then given the clip, so the clip is the one thing
        // that can make the two images differ.
        const auto without = thin.render(scale);
        thin.addClip(0, 1000, 5); // 0.5 px
        EXPECT_TRUE(testing::sameImage(thin.render(scale), without)) << "scale " << scale;
    }
}

// At 0.1 px per ms the clip of 160 ms spans x 110..126, exactly 16 px. The limit is inclusive: a
// clip of 16 px still has no notes.
TEST(TimelinePainter, ASixteenPixelMidiClipHasFillAndBorderButNoNotes)
{
    PainterScene scene;
    scene.view.rows[0].kind = TimelineRowKind::instrument;
    const auto clip = scene.addClip(0, 1100, 160, true);
    // Rendered before the note is added, so that equal images prove the note left no trace.
    const auto without = scene.render();
    scene.clip(clip).midiNotes = { MidiNote { "n", 60, 0.0, 0.2, 1.0 } };
    const auto with = scene.render();
    EXPECT_TRUE(testing::sameImage(with, without));
    EXPECT_EQ(pixelAt(with, 118, 60), juce::Colour(0xFF6A7A89));
    // At scale 2 the sample at x 110.1 is the first half pixel of the clip, where the border lies;
    // the sample at 118 above is the middle of the fill.
    EXPECT_EQ(pixelAt(scene.render(2), 110.1, 60, 2), juce::Colour(0xFF8191A0)) << "border";

    scene.clip(clip).sourceLength = std::chrono::milliseconds(170);
    EXPECT_FALSE(testing::sameImage(scene.render(), without)) << "past 16 px the notes show";

    // A long clip with 10 px of it on the canvas' right edge shows its notes there.
    PainterScene edge;
    edge.view.rows[0].kind = TimelineRowKind::instrument;
    // The clip spans x 390..590 and the note starts at beat 0, so the note's beginning falls in
    // the 10 px that show. The limit must be held against the clip's full 200 px and not against
    // the visible part.
    const auto onTheEdge = edge.addClip(0, 3900, 2000, true);
    const auto bare = edge.render();
    edge.clip(onTheEdge).midiNotes = { MidiNote { "n", 60, 0.0, 0.2, 1.0 } };
    EXPECT_FALSE(testing::sameImage(edge.render(), bare)) << "the clip is wide, though little of it shows";
}

// A row that cannot take the drop is tinted along its length. The samples at x 370 lie well past
// the dragged clips, so they see the tint and not a clip.
TEST(TimelinePainter, RefusedDragRowsAreMarked)
{
    const juce::Colour refused(0x66FF4F5E);
    {
        // One audio clip dragged onto an instrument row.
        PainterScene scene;
        scene.view.rows[1].kind = TimelineRowKind::instrument;
        scene.addClip(0, 0, 1000);
        scene.in.gestures.dragClipIndex = 0;
        // The clip would land at x 100..200 on row 1, an instrument row, which does not take an
        // audio clip.
        scene.in.gestures.dragTargetStartMs = 1000;
        scene.in.gestures.dragTargetRow = 1;
        for (const auto scale : { 1, 2 })
        {
            const auto image = scene.render(scale);
            EXPECT_TRUE(near(pixelAt(image, 370, PainterScene::rowTop(1) + 50, scale), emptyLane.overlaidWith(refused))) << scale;
            // Row 0, where the clip comes from, keeps the exact colour of an empty lane.
            EXPECT_EQ(pixelAt(image, 370, PainterScene::rowTop(0) + 50, scale), emptyLane) << scale;
        }
    }
    {
        // Two selected clips; the second would land on row 2, hidden.
        PainterScene scene;
        scene.addClip(0, 0, 1000);
        scene.addClip(1, 0, 1000);
        scene.in.selectedClipIndices = { 0, 1 };
        scene.in.hiddenRows = { 2 };
        // Clip 0 goes from row 0 to row 1, and the same step takes clip 1 from row 1 to hidden row
        // 2. The row reported is the one that refuses, 2, not the row under the pointer.
        scene.in.gestures.dragClipIndex = 0;
        scene.in.gestures.dragTargetStartMs = 1000;
        scene.in.gestures.dragTargetRow = 1;
        const auto image = scene.render();
        // The pixel is expected to be the translucent mark by itself, not the mark blended over an
        // empty lane as in the block above.
        EXPECT_TRUE(near(pixelAt(image, 370, PainterScene::rowTop(2) + 50), refused));
        EXPECT_EQ(scene.painter().invalidDragTargetRow(true), std::optional<int>(2));
    }
}

TEST(TimelinePainter, ThePlayheadSkipsExpandedPanelsAndIsDrawnWithoutRows)
{
    for (const auto scale : { 1, 2 })
    {
        PainterScene scene;
        // Three rows of 102 px and a panel of 120 px below the top 10 px end at y 436, so the
        // canvas must be taller than that for the playhead to go on below the panel.
        scene.height = 500;
        scene.in.rowExpanded = { true, false, false };
        scene.in.expandedPanelHeights = { 120, 0, 0 };
        scene.in.playheadX = 300;
        const auto image = scene.render(scale, true);
        EXPECT_EQ(pixelAt(image, 300, 50, scale), playheadOrange);
        // The panel of row 0 begins where the row ends, 10 + 102 = 112, and is 120 px high, so the
        // line must be missing from 112 to 232. An alpha of 0 shows that nothing at all was
        // painted there.
        for (double y = 112; y < 232; y += 4)
            ASSERT_EQ(pixelAt(image, 300, y, scale).getAlpha(), 0) << "over the panel at y " << y;
        EXPECT_EQ(pixelAt(image, 300, 300, scale), playheadOrange);

        // With no rows there is nothing to take a height from, yet the line must still appear.
        PainterScene empty(0);
        empty.in.playheadX = 300;
        EXPECT_EQ(pixelAt(empty.render(scale, true), 300, 50, scale), playheadOrange);
    }
}

// The flag passed to clipFrameForDraw chooses between the place of a clip at rest (false) and its
// place under the drag (true). No frame is the answer for a clip that is not to be drawn.
TEST(TimelinePainter, ClipFramesFollowTheDragAndLeaveOutHiddenAndEmptyClips)
{
    PainterScene scene(4);
    scene.addClip(0, 1000, 1000);
    scene.addClip(1, 1500, 500);
    scene.addClip(2, 4000, 0);
    scene.in.selectedClipIndices = { 0, 1 };
    scene.in.hiddenRows = { 3 };
    {
        const auto painter = scene.painter();
        const auto frame = painter.clipFrameForDraw(0, false);
        ASSERT_TRUE(frame.has_value());
        // The clip starts at 1000 ms and lasts 1000 ms, so x is 100 and the width 100; y is the
        // row's top at 10 plus 2.
        EXPECT_EQ(frame->rect, juce::Rectangle<float>(100, 12, 100, 98)) << "rowHeight - 4 high";
        EXPECT_EQ(frame->row, 0);
        EXPECT_FALSE(painter.clipFrameForDraw(2, false).has_value()) << "no duration";
        EXPECT_FALSE(painter.clipFrameForDraw(7, false).has_value()) << "no such clip";
    }
    // Clip 0 dragged 2 s later and one row down: clip 1 moves with it to row 2.
    scene.in.gestures.dragClipIndex = 0;
    // The drag moves clip 0 from 1000 to 3000 ms, a shift of 2000. Clip 1 takes the same shift,
    // from 1500 to 3500 ms, which is x 350.
    scene.in.gestures.dragTargetStartMs = 3000;
    scene.in.gestures.dragTargetRow = 1;
    {
        const auto painter = scene.painter();
        ASSERT_TRUE(painter.isMultiClipDrag());
        const auto dragged = painter.clipFrameForDraw(1, true);
        ASSERT_TRUE(dragged.has_value());
        EXPECT_EQ(dragged->row, 2);
        EXPECT_FLOAT_EQ(dragged->rect.getX(), 350.0f);
        EXPECT_FLOAT_EQ(dragged->rect.getY(), static_cast<float>(PainterScene::rowTop(2) + 2));
        EXPECT_EQ(painter.clipFrameForDraw(1, false)->row, 1) << "at rest it stays";
    }
    // The shift is now two rows, which would take clip 1 from row 1 to row 3.
    scene.in.gestures.dragTargetRow = 2; // clip 1 would land on hidden row 3
    EXPECT_FALSE(scene.painter().clipFrameForDraw(1, true).has_value());
}

TEST(TimelinePainter, AGroupDragShowsEveryClipWhereItsDropPutsItOnTheRowsAndAfterTimeZero)
{
    // Clip 0 dragged one row down and 800 ms earlier: clip 1 would go past the last
    // row and before time zero, so, as on the drop, it stays on the last row from 0.
    PainterScene scene(3);
    scene.addClip(1, 1000, 1000);
    scene.addClip(2, 500, 500);
    // The shift is -800 ms and one row. Clip 1 would start at 500 - 800 = -300 ms on row 3 of a
    // scene whose last row is 2, so both values are held at their limits and the 500 ms clip shows
    // at x 0, 50 px wide.
    scene.in.selectedClipIndices = { 0, 1 };
    scene.in.gestures.dragClipIndex = 0;
    scene.in.gestures.dragTargetStartMs = 200;
    scene.in.gestures.dragTargetRow = 2;
    const auto painter = scene.painter();
    ASSERT_TRUE(painter.isMultiClipDrag());
    const auto other = painter.clipFrameForDraw(1, true);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->row, 2);
    EXPECT_EQ(other->rect, juce::Rectangle<float>(0, static_cast<float>(PainterScene::rowTop(2) + 2), 50, 98));
    EXPECT_EQ(painter.clipFrameForDraw(0, true)->row, 2);
    // Holding the clip on the last row makes the drop acceptable, so no row may be marked as
    // refused.
    EXPECT_EQ(painter.invalidDragTargetRow(true), std::nullopt);
}

TEST(TimelinePainter, AClipStartingFarLeftOfTheCanvasScrollsItsWaveformAndNotesPixelByPixel)
{
    // At 8 px per ms a clip from time 0 scrolled by 2^24 + 1 px starts where a
    // float keeps only every second pixel; scrolled one pixel further, its
    // content moves one pixel, neither none nor two.
    constexpr double pixelsPerMs = 8.0;
    constexpr double scrollMs = (16777216.0 + 1.0) / pixelsPerMs;
    constexpr double lengthMs = scrollMs + 2000.0;
    // A step every 32 px of the clip's width.
    std::vector<double> loudness(static_cast<std::size_t>(lengthMs * pixelsPerMs / 32.0));
    // Quiet and loud steps alternate so that the waveform has an edge every 32 px; a shift by the
    // wrong number of pixels shows up at these edges.
    for (std::size_t i = 0; i < loudness.size(); ++i)
        loudness[i] = i % 2 == 0 ? 0.2 : 0.9;
    const auto peaks = std::make_shared<const std::vector<double>>(std::move(loudness));
    for (const bool midi : { false, true })
    {
        SCOPED_TRACE(midi ? "notes" : "waveform");
        PainterScene scene(1);
        scene.in.pixelsPerMs = pixelsPerMs;
        scene.in.audioClipLabel = "";
        scene.in.midiClipLabel = "";
        const auto clip = scene.addClip(0, 0, lengthMs, midi);
        // The source is as long as the clip, so the waveform is not stretched and its steps keep
        // their 32 px.
        scene.view.callbacks.clipSourceDurationMs = [](const EditorClip&) { return lengthMs; };
        scene.view.callbacks.clipWaveform = [peaks](const EditorClip&) { return peaks; };
        if (midi)
        {
            scene.clip(clip).sourceTempoBpm = 120.0; // 500 ms a beat
            // A note every 2 ms is one every 16 px, and 1/500 of a beat is 1 ms, or 8 px. Notes
            // and gaps of equal width fill 50 ms, which is 400 px.
            for (double ms = scrollMs; ms < scrollMs + 50.0; ms += 2.0)
                scene.clip(clip).midiNotes.push_back(MidiNote { "n", 60, ms / 500.0, 1.0 / 500.0, 1.0 });
        }
        scene.in.scrollMs = scrollMs;
        const auto before = scene.render();
        // One pixel at 8 px per ms is 0.125 ms.
        scene.in.scrollMs = scrollMs + 1.0 / pixelsPerMs;
        const auto after = scene.render();
        int differing = 0;
        // A pixel of the later image must equal its right neighbour in the earlier one. The ranges
        // stay clear of the clip's top and bottom and of the canvas' sides, where the picture does
        // not scroll in the same way.
        for (int y = 14; y < 104; ++y)
            for (int x = 10; x < 380; ++x)
                if (after.getPixelAt(x, y) != before.getPixelAt(x + 1, y))
                    ++differing;
        EXPECT_EQ(differing, 0);
        // A picture that is the same all along x would also give no differing pixel, so the two
        // images must differ as well.
        EXPECT_FALSE(testing::sameImage(before, after)) << "the content moved";
    }
}

} // namespace
} // namespace tramelo
