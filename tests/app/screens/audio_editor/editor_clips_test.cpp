/*
 * Runs clip edits on the editor state while a fake engine replies from the answers table and
 * records what it was asked in calls. A test usually adds clips through addClip, starts an edit
 * through the access class and waits for it with finish before it looks at the result. It then
 * compares the project's clip list, the undo manager and the methods recorded since a mark taken
 * from calls.size(). A test that needs another engine reply must change answers before it starts
 * the edit.
 */
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::milliseconds;
using testing::ScriptedUndoAction;
using testing::testRow;

// Clip edits of the editor against a fake engine on the real channel: what
// the engine is asked, in which order, and what the clip list holds after
// each edit and its undo.
class EditorClipsTest : public testing::FakeEngineTest
{
protected:
    // The replies are in place before the rows are applied, and the rows before a clip is added,
    // as addClip names its row by index.
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        AudioEditorScreenState2::Services services;
        // The clock stands still, so the different clip ids expected after a cut cannot come from
        // this time alone.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services));
        // 0 stands for an accepted load; the first test uses 2 for a refused one.
        answers["loadClipDetailed"] = success(EncodableValue(0));
        // The duration is in seconds: 4.0 becomes a source length of 4000 ms for each clip,
        // whatever its trim.
        answers["getTrackDuration"] = success(EncodableValue(4.0));
        // Fits a delete of one clip; the test that deletes two answers 2 instead.
        answers["unloadClips"] = success(EncodableValue(1));
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false, true)).succeeded());
    }

    // The state goes first, while the fake engine it talks to is still there.
    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    // Adds a clip to the row at index row, which is not the row id: index 1 is the row with id 2.
    // The ASSERT ends only this helper, not the calling test. A refused load also ends as
    // succeeded, so a caller that expects one has to check the number of clips.
    void addClip(std::int64_t row, double startMs, milliseconds trimStart = milliseconds(0),
                 milliseconds trimEnd = milliseconds(1000), std::filesystem::path file = "/media/clip.wav")
    {
        Access::AudioClipAdd add;
        add.file = std::move(file);
        add.rowIndex = row;
        add.startMs = startMs;
        add.trimStart = trimStart;
        add.trimEnd = trimEnd;
        add.startWaveform = false;
        ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    }

    std::vector<std::string> clipIds() const
    {
        std::vector<std::string> ids;
        for (const auto& clip : state->project().clips)
            ids.push_back(clip->clipId);
        return ids;
    }

    // Names of the calls recorded from position first on, in order. Take calls.size() before an
    // edit and pass it here to see just what that edit asked.
    std::vector<std::string> methodsSince(std::size_t first) const
    {
        std::vector<std::string> methods;
        for (auto i = first; i < calls.size(); ++i)
            methods.push_back(calls[i].method);
        return methods;
    }

    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorClipsTest, AddingAClipLoadsItUnderAFreshEngineIdAndIndexesIt)
{
    addClip(1, 500, milliseconds(10), milliseconds(1010));
    ASSERT_EQ(state->project().clips.size(), 1u);
    const auto& clip = *state->project().clips[0];
    // Engine ids count up from 0, so 0 is a valid id and not a sign for "none".
    EXPECT_EQ(clip.engineClipId, 0);
    EXPECT_EQ(clip.rowId, 2);
    EXPECT_EQ(clip.sourceLength, milliseconds(4000));
    EXPECT_FALSE(clip.clipId.empty());
    // The clip starts at 500 ms and plays 1010 - 10 = 1000 ms, so the project ends at 1500 ms.
    EXPECT_EQ(state->project().projectDuration, milliseconds(1500));
    // An id is reserved only while its load is under way; one left here would never be handed out
    // again.
    EXPECT_TRUE(state->fields().clips.reservedEngineClipIds.empty());
    const auto methods = methodsSince(0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "loadClipDetailed"), 1);
    EXPECT_EQ(methods.back(), "updateClipFadesBatch");

    // A refused load leaves no clip and hands the id out again.
    answers["loadClipDetailed"] = success(EncodableValue(2));
    addClip(0, 0);
    EXPECT_EQ(state->project().clips.size(), 1u);
    // Clip 0 keeps id 0, so the refused load had taken id 1.
    EXPECT_EQ(state->fields().clips.freeEngineClipIds, (std::set<std::int64_t> { 1 }));
}

TEST_F(EditorClipsTest, DeletingRepeatedAndInvalidIndicesDeletesOneClipInOneStep)
{
    for (int i = 0; i < 5; ++i)
        addClip(i % 2, i * 1000.0);
    const auto before = clipIds();
    // Index 2 is deleted once; 7 and -1 match none of the five clips and are dropped without
    // failing the edit.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 2, 2, 7, -1 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete audio clip");
    EXPECT_EQ(state->undoManager().undoDepth(), 1);
    auto expected = before;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(clipIds(), expected);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    // The five clips took ids 0 to 4. The restored clip is loaded under a newly drawn id, and the
    // freed 2 is drawn before an unused 5.
    EXPECT_EQ(state->project().clips[2]->engineClipId, 2) << "the freed id comes back first";
}

TEST_F(EditorClipsTest, DeletingTwoClipsIsOneStepUndoneInsideOneBatch)
{
    for (int i = 0; i < 5; ++i)
        addClip(i < 3 ? 0 : 1, i * 1000.0);   // clips 1 and 3 on different rows
    const auto before = clipIds();
    // Set to the number of clips that the one unload call is about to carry.
    answers["unloadClips"] = success(EncodableValue(2));
    auto first = calls.size();
    // Given in falling order, yet both indices mean the list before the delete, so the old clips
    // 0, 2 and 4 stay.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 3, 1 })).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete clips");
    EXPECT_EQ(clipIds(), (std::vector<std::string> { before[0], before[2], before[4] }));
    auto methods = methodsSince(first);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "unloadClips"), 1);

    first = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    methods = methodsSince(first);
    const auto begin = std::find(methods.begin(), methods.end(), "beginGraphMutationBatch");
    const auto end = std::find(methods.begin(), methods.end(), "endGraphMutationBatch");
    ASSERT_NE(begin, methods.end());
    ASSERT_NE(end, methods.end());
    // Counts only between the two batch calls, so a clip loaded before or after the batch would
    // make this fail.
    EXPECT_EQ(std::count(begin, end, "loadClipDetailed"), 2) << "both restored inside the batch";
    // Afterwards the fades of both rows (row ids 1 and 2) are sent again.
    std::set<std::int64_t> fadeClips;
    // end is a position in methods, which starts at call number first, so first is added to get
    // the matching index in calls.
    for (auto i = first + static_cast<std::size_t>(end - methods.begin()); i < calls.size(); ++i)
        if (calls[i].method == "updateClipFadesBatch")
        {
            const auto arguments = reply::stringKeyedMap(calls[i].arguments);
            if (const auto* updates = reply::entry(arguments, "updates").getIf<EncodableList>())
                for (const auto& update : *updates)
                    fadeClips.insert(reply::integerOr(reply::entry(reply::stringKeyedMap(update), "clip"), -1));
        }
    // The set counts a clip once even when it is sent twice. Three clips on the first row and two
    // on the second make five, so the neighbours that were never deleted are included.
    EXPECT_EQ(fadeClips.size(), 5u);
}

TEST_F(EditorClipsTest, CuttingAtTheMidpointSplitsTheSource)
{
    addClip(0, 0, milliseconds(10), milliseconds(2010));
    // Each of these cuts would leave a piece of at most 49 ms: 1951 leaves 2000 - 1951 = 49 on the
    // right. Such a cut ends as succeeded but changes nothing and records no undo step.
    for (const double edge : { 0.5, 49.0, 1951.0 })
    {
        ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, edge)).succeeded());
        EXPECT_EQ(state->undoManager().undoDepth(), 0) << edge;
    }
    // The clip starts at 0 with its source trimmed from 10 ms, so a cut at 1000 falls at 10 + 1000
    // = 1010 in the source. The left piece ends there and the right one begins there, with no gap
    // or overlap.
    ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, 1000)).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Cut clip");
    ASSERT_EQ(state->project().clips.size(), 2u);
    const auto& left = *state->project().clips[0];
    const auto& right = *state->project().clips[1];
    EXPECT_EQ(left.trimStartRequested, milliseconds(10));
    EXPECT_EQ(left.trimEndRequested, milliseconds(1010));
    EXPECT_EQ(right.trimStartRequested, milliseconds(1010));
    EXPECT_EQ(right.trimEndRequested, milliseconds(2010));
    // The offset is in seconds while the trims are in milliseconds.
    EXPECT_DOUBLE_EQ(right.offset, 1.0);
    EXPECT_NE(right.clipId, left.clipId);

    // left and right refer to clips that the undo may replace or drop, so from here on the clips
    // are read from the list again.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips[0]->trimEndRequested, milliseconds(2010));
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 2u);
}

TEST_F(EditorClipsTest, AMoveBatchOfOneActionRunsWithoutACompound)
{
    auto log = std::make_shared<std::vector<std::string>>();
    const auto single = std::make_shared<ScriptedUndoAction>("move a", log);
    // Only the validity of the returned future is checked; the wait below goes by the action's
    // entry in the log.
    ASSERT_TRUE(Access::runClipMoveActions(*state, { single }, "Move clips").isValid());
    runUntil([&] { return ! log->empty(); });
    settle();
    // The very same object is on the undo stack, with no wrapper around it.
    EXPECT_EQ(state->undoManager().lastAction(), single);

    const auto a = std::make_shared<ScriptedUndoAction>("move b", log);
    const auto b = std::make_shared<ScriptedUndoAction>("move c", log);
    const auto batch = Access::runClipMoveActions(*state, { a, b }, "Move clips with cut");
    EXPECT_TRUE(finish(batch).value());
    const auto compound = std::dynamic_pointer_cast<CompoundUndoAction>(state->undoManager().lastAction());
    // The cast gives null for any other action type, so this shows that two actions were joined
    // into one step.
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->description(), "Move clips with cut");
    // Unlike the undo of a two-clip delete, a move's undo is not wrapped in a graph batch.
    EXPECT_FALSE(compound->batchUndoGraphMutations());
    // The flag has to be down once the batch is done, whichever way it ran.
    EXPECT_FALSE(state->fields().clips.clipMoveInFlight);
    // An empty list is no error: it yields false, as nothing was run.
    EXPECT_FALSE(finish(Access::runClipMoveActions(*state, {}, "Move clips")).value());
}

TEST_F(EditorClipsTest, TempoFollowAndExactStretch)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    addClip(0, 3000, milliseconds(0), milliseconds(2000));
    // 40 ms is too short a target, which gives false and leaves the clip alone.
    EXPECT_FALSE(finish(Access::applyExactClipStretch(*state, 0, 40)).value());
    EXPECT_TRUE(finish(Access::applyExactClipStretch(*state, 0, 4000)).value());
    const auto& clip = *state->project().clips[0];
    // Stretching 2000 ms to 4000 ms doubles the length, so the source tempo becomes twice the
    // project tempo: 240 against 120.
    EXPECT_DOUBLE_EQ(clip.sourceTempoBpm, 240.0);
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    // The first clip now ends at 4000 ms, but the second still ends last, at 3000 + 2000 = 5000.
    EXPECT_EQ(state->project().projectDuration, milliseconds(5000));
    // The clip already has this length, so the same request changes nothing.
    EXPECT_FALSE(finish(Access::applyExactClipStretch(*state, 0, 4000)).value());

    // Source tempo outside 20..999 or unchanged records nothing.
    const auto depth = state->undoManager().undoDepth();
    // One value lies below the range, one above it, and 240 is what the clip already has. All
    // three calls succeed, so only the undo depth shows that they did nothing.
    for (const double bpm : { 19.9, 999.5, 240.0 })
        ASSERT_TRUE(finish(Access::setClipSourceTempo(*state, 0, bpm)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), depth);

    // The second clip follows too; turning the first off keeps the project flag.
    ASSERT_TRUE(finish(Access::setClipTempoFollowMode(*state, 1, false)).succeeded());
    EXPECT_EQ(state->project().clips[1]->tempoWarpMode, "repitch");
    ASSERT_TRUE(finish(Access::handleDisableClipTempoFollow(*state, 0)).succeeded());
    // The project flag stays on while at least one clip follows the tempo, here clip 1, and drops
    // with the last one.
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    ASSERT_TRUE(finish(Access::handleDisableClipTempoFollow(*state, 1)).succeeded());
    EXPECT_FALSE(state->project().tempoStretchEnabled);

    // Takes back only the last edit, which has to restore both the clip's setting and the project
    // flag that fell with it.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_TRUE(state->project().clips[1]->stretchToProjectTempo);
}

TEST_F(EditorClipsTest, AllProjectAudioFollowsTheTempoAtItsCurrentLength)
{
    state->project().tempo = 100;
    addClip(0, 0, milliseconds(0), milliseconds(3000));
    addClip(1, 0, milliseconds(0), milliseconds(2000));
    // Set directly on the clip, without an edit, so no undo step or engine call comes from it.
    state->project().clips[1]->stretchToProjectTempo = true;   // already follows, without a source tempo
    const auto first = calls.size();
    // The value is the number of clips changed: clip 0 counts, clip 1 follows already and does
    // not.
    EXPECT_EQ(finish(Access::enableTempoFollowForProjectAudio(*state, true)).value(), 1);
    const auto& clip = *state->project().clips[0];
    EXPECT_DOUBLE_EQ(clip.sourceTempoBpm, 100.0);
    EXPECT_TRUE(clip.stretchToProjectTempo);
    EXPECT_EQ(clip.tempoWarpMode, "complex");
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    // The source tempo is taken from the project, so the stretch is 100 / 100 = 1 and 3000 ms stay
    // 3000 ms.
    EXPECT_EQ(state->project().projectDuration, milliseconds(3000)) << "the clip keeps its length";
    const auto methods = methodsSince(first);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "updateClipTimelineBatch"), 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Change stretch mode");

    // With no clip left to change the call records no step, which is why the undo below reaches
    // the first call.
    EXPECT_EQ(finish(Access::enableTempoFollowForProjectAudio(*state, true)).value(), 0);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(state->project().clips[0]->stretchToProjectTempo);
    EXPECT_FALSE(state->project().tempoStretchEnabled);
}

TEST_F(EditorClipsTest, FocusingInsertedClipsPrefersTheMidiClip)
{
    addClip(0, 0);
    addClip(1, 0);
    addClip(1, 2000);
    auto& clips = state->project().clips;
    clips[1]->clipKind = ClipKind::midi;   // the first inserted clip is MIDI, the second audio
    // The clips are passed as pointers and have to be found in the project list, as the selection
    // holds list indices.
    Access::focusInsertedClipsAfterPaste(*state, { clips[1], clips[2] });
    // A reference to the live selection, so it also shows the result of the second call below.
    const auto& selection = state->fields().selection;
    EXPECT_EQ(selection.selectedClipIndices, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(selection.primarySelectedClipIndex, 1);
    EXPECT_EQ(selection.selectedRowIndex, 1);
    // The MIDI editor is tied to the engine clip id, not to the list index used by the selection.
    EXPECT_EQ(state->fields().popups.midiClipEditorClipId, clips[1]->engineClipId);

    // Without a MIDI clip the audio clip becomes the primary one, and the earlier selection is
    // replaced.
    Access::focusInsertedClipsAfterPaste(*state, { clips[0] });
    EXPECT_EQ(selection.primarySelectedClipIndex, 0);
    EXPECT_EQ(selection.selectedRowIndex, 0);
}

TEST_F(EditorClipsTest, DetailViewportsAskForVisibleTilesAndTheNewestWins)
{
    testing::TemporaryFolder temporary;
    const auto file = temporary.path() / "a.wav";
    // The file has to exist on disk, because a viewport request reads its status before it asks
    // for tiles.
    std::ofstream(file) << "audio";
    addClip(0, 0, milliseconds(0), milliseconds(4000), file);
    const auto id = state->project().clips[0]->clipId;
    std::vector<std::int64_t> decoded;
    // The overview decoder returns empty peaks and the detail decoder notes each tile index, so
    // decoded shows which tiles were really worked on and in which order.
    Access::waveforms(*state).replaceDecodersForTesting(
        [](const std::string&, int, double) { return ClipWaveformExtractor::Peaks(); },
        [&decoded](const WaveformDetailTileRequest& request) {
            decoded.push_back(request.tileIndex);
            return std::optional(WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(), { 0.5f } });
        });
    auto& provider = Access::detailProvider(*state);

    // With 0.4 as the third value no tile is wanted; the same window and clip are asked for with
    // 1.0 below.
    ASSERT_TRUE(finish(Access::handleWaveformDetailViewport(*state, { 0, 1000, 0.4, { id } })).succeeded());
    EXPECT_TRUE(provider.wantedKeys().empty());

    // Both requests are started before either is waited for, so the second overtakes the first
    // while that one is still open. The first must still finish as succeeded, though its tiles are
    // dropped.
    const auto first = Access::handleWaveformDetailViewport(*state, { 0, 1000, 1.0, { id } });
    const auto second = Access::handleWaveformDetailViewport(*state, { 2500, 3000, 1.0, { id } });
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    settle();
    EXPECT_EQ(decoded, (std::vector<std::int64_t> { 1, 0 })) << "only the newer window's tiles, in its order";

    // A clip deleted while the file statuses are read asks for nothing.
    decoded.clear();
    const auto third = Access::handleWaveformDetailViewport(*state, { 6000, 7000, 1.0, { id, "unknown" } });
    // The clips go between the start of the request and its end, so the clip has to be looked up
    // again once the statuses are in.
    state->project().clips.clear();
    ASSERT_TRUE(finish(third).succeeded());
    // Gives a stray decode the time to show up before the list is expected to be empty.
    settle();
    EXPECT_TRUE(decoded.empty());
    EXPECT_TRUE(provider.wantedKeys().empty());
}

} // namespace
} // namespace tramelo
