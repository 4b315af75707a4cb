// Clip moves and the clip loop preview against the real engine plug-in on
// the virtual device, with clips from generated WAV files, judged by what
// the rows' meters hear: a cut-mode move, its undo and its redo leave the
// engine playing the clips where the editor has them; a preview plays its
// clip alone (a muted row's too) and gives the transport and the mutes back.
#include "tests/app/screens/audio_editor/clips/editor_clips_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::milliseconds;

using ClipCommandsOnTheEngineTest = testing::ClipsOnTheEngineTest;

TEST_F(ClipCommandsOnTheEngineTest, ACutMoveItsUndoAndItsRedoPlayWhereTheEditorHasTheClips)
{
    auto& clips = state->project().clips;
    state->project().settings.crossfadeMode = "cut";
    // B lands on A at 2.0..2.5 s: A keeps its longer head and ends at 2.0 s.
    ASSERT_TRUE(finish(state->clips().handleMoveClips({ { 1, 2000, 0 } })).succeeded());
    ASSERT_EQ(clips[0]->trimEndRequested, milliseconds(1000));
    EXPECT_LT(loudestWhilePlaying(0, 2.6, 2.9), quiet) << "A's cut tail is gone from the engine";
    EXPECT_TRUE(heardWhilePlaying(0, 2.1, 2.4)) << "B plays on row 0";

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_TRUE(heardWhilePlaying(0, 2.6, 2.9)) << "A whole again";
    EXPECT_TRUE(heardWhilePlaying(1, 1.1, 1.4)) << "B back on row 1";

    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_LT(loudestWhilePlaying(0, 2.6, 2.9), quiet);
    EXPECT_EQ(clips[1]->rowIndex, 0);
}

TEST_F(ClipCommandsOnTheEngineTest, APreviewPlaysItsClipAloneAndGivesTheTransportAndTheMutesBack)
{
    state->project().rowStates[0].muted = true;
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    ASSERT_TRUE(finish(TrameloEngine::setTransportSeconds(0.3)).succeeded());
    state->transport().syncTransportClock(milliseconds(300), false);
    auto& preview = state->clips().loopPreview();

    // Pressed 200 ms before A starts: the preview starts at A's start.
    ASSERT_TRUE(finish(preview.startClipLoopPreview(0, 800)).succeeded());
    EXPECT_DOUBLE_EQ(*preview.loopStart(), 1000.0);
    EXPECT_GE(engineSeconds(), 1.0);
    // A's muted row sounds; B, on an unmuted row at the same time, does not.
    // The preview jumps back to A's start at its end, so B's time comes again
    // until it has been watched.
    ASSERT_TRUE(playUntil([&] { return rowLevel(0) > 0.1; }));
    EXPECT_LT(loudestOverLoopedWindow([&] { return rowLevel(1); }, rowMeterKept, 1.0, 1.3, std::nullopt), quiet);
    // Past the end the preview starts 1 ms before it.
    ASSERT_TRUE(finish(preview.seekClipLoopPreview(0, 9000)).succeeded());
    EXPECT_DOUBLE_EQ(*preview.loopStart(), 2999.0);

    // Then B; the stop goes back to before A.
    ASSERT_TRUE(finish(preview.startClipLoopPreview(1, 1100)).succeeded());
    ASSERT_TRUE(finish(preview.stopClipLoopPreview()).succeeded());
    EXPECT_FALSE(state->fields().transport.isPlaying);
    EXPECT_EQ(state->fields().transport.transportPosition, milliseconds(300));
    EXPECT_NEAR(engineSeconds(), 0.3, 0.001);

    // Row 0 is muted again: over A and B together only B is heard.
    EXPECT_LT(loudestWhilePlaying(0, 1.1, 1.4), quiet);
    EXPECT_TRUE(heardWhilePlaying(1, 1.1, 1.4));
}


// A group's bus sits between its rows and the master: a preview that lifted
// only the rows' mutes stayed silent under a muted group or another group's solo.
TEST_F(ClipCommandsOnTheEngineTest, APreviewIsHeardThroughAMutedGroupAndUnderAnotherGroupsSoloAndGivesTheFlagsBack)
{
    while (state->project().rows.size() < 4)
        ASSERT_TRUE(finish(Access::addRow(*state)).value());
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 0, 1 }, std::string("Band"))).succeeded());
    ASSERT_TRUE(finish(Access::createRowGroup(*state, { 2, 3 }, std::string("Pads"))).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 2u);
    const auto masterLevel = [&] {
        const auto values = finish(TrameloEngine::getAllMeterValues()).value();
        return values.size() < 4 ? 0.0 : *std::max_element(values.begin(), values.begin() + 4);
    };
    struct Case
    {
        const char* name;
        std::int64_t flaggedLeadRow;
        bool solo;
    };
    for (const auto& c : { Case { "the clip's own group muted", 0, false }, Case { "the other group soloed", 2, true } })
    {
        SCOPED_TRACE(c.name);
        const auto flag = [&](bool value) {
            return c.solo ? Access::setRowSoloedFromUi(*state, c.flaggedLeadRow, value)
                          : Access::setRowMutedFromUi(*state, c.flaggedLeadRow, value);
        };
        ASSERT_TRUE(finish(flag(true)).succeeded());
        auto& preview = state->clips().loopPreview();
        // The preview switches the meters on only once it plays, a message
        // later; under a slow build the clip could end before that arrived.
        ASSERT_TRUE(finish(TrameloEngine::setMasterMeterEnabled(true)).succeeded());
        // B, on row 1 of the first group, at 1 s. The preview loops it, so it
        // sounds until it is heard: polls a busy machine held back past one
        // pass would read only the silence after the clip.
        ASSERT_TRUE(finish(preview.startClipLoopPreview(1, 1100)).succeeded());
        EXPECT_TRUE(playUntil([&] { return masterLevel() > 0.1; })) << "the previewed clip reaches the master";
        ASSERT_TRUE(finish(preview.stopClipLoopPreview()).succeeded());
        // The group's flag holds again: over A and B only silence reaches the
        // master (its held peak has fallen first, over the empty end of the
        // timeline; the preview's end switched the meters off with the polling).
        ASSERT_TRUE(finish(TrameloEngine::setMasterMeterEnabled(true)).succeeded());
        ASSERT_TRUE(finish(TrameloEngine::setTransportSeconds(5.0)).succeeded());
        ASSERT_TRUE(finish(TrameloEngine::play()).value());
        EXPECT_TRUE(playUntil([&] { return masterLevel() < quiet; }));
        // Over and over, so that polls held back still watch all of it. The
        // loop goes first: set after the seek, it could arrive once the engine
        // had passed its end, and the first lap would start inside the window.
        ASSERT_TRUE(finish(TrameloEngine::setLoopRegion(true, 1.1, 1.4)).succeeded());
        ASSERT_TRUE(finish(TrameloEngine::setTransportSeconds(1.1)).succeeded());
        EXPECT_LT(loudestOverLoopedWindow(masterLevel, masterMeterKept, 1.1, 1.4, 1.4), quiet)
            << "the group's flag applies again after the preview";
        ASSERT_TRUE(finish(TrameloEngine::pause()).succeeded());
        ASSERT_TRUE(finish(TrameloEngine::setLoopRegion(false, 0.0, 0.0)).succeeded());
        ASSERT_TRUE(finish(flag(false)).succeeded());
    }
}

} // namespace
} // namespace tramelo
