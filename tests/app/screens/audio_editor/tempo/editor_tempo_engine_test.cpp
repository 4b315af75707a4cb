// A tempo change in the whole editor against a fake engine behind the real
// channel: what it sends, once, for all clips.
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/tempo/editor_tempo.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"
#include "tests/support/clip_batch_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace tramelo
{
namespace
{

// Three clips on one row at 0, 1.5 and 3 seconds, under the project's starting tempo of 120, give
// each test a known layout. The tests rely on these numbers: going to 60 doubles every time, so
// the clips must land on 0, 3 and 6.
class EditorTempoOnTheChannelTest : public testing::FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        answers["updateClipTimelineBatch"] = success(reply::wireInteger(3));
        state = std::make_unique<AudioEditorScreenState2>(testing::editorServiceDoubles(), testing::unansweredDialogs());
        auto& project = state->project();
        TimelineRow row;
        row.rowId = 7;
        project.rows.push_back(row);
        // Row states are found by position beside the rows, so the single row needs its entry here
        // before a test writes to rowStates[0].
        project.rowStates.resize(1);
        for (int i = 0; i < 3; ++i)
        {
            AudioTrack clip;
            clip.clipId = "clip" + std::to_string(i);
            // Engine ids run from 40 to 42, apart from the list positions 0 to 2, so sending a
            // position in place of an id would show up.
            clip.engineClipId = 40 + i;
            clip.rowIndex = 0;
            clip.rowId = 7;
            clip.offset = 1.5 * i;
            // The last clip is MIDI, so the batch has to cover both kinds to reach three records.
            clip.clipKind = i == 2 ? ClipKind::midi : ClipKind::audio;
            clip.trimEndRequested = std::chrono::seconds(2);
            project.clips.emplace_back(std::move(clip));
        }
    }

    void TearDown() override
    {
        // The editor goes first, while the fake engine fixture it talks to is still standing.
        state.reset();
        FakeEngineTest::TearDown();
    }

    std::unique_ptr<AudioEditorScreenState2> state;
};

TEST_F(EditorTempoOnTheChannelTest, ATempoChangeSendsTheMetronomeAndOneBatchOfEveryClipAtTheEditorsTimes)
{
    // Drops whatever building the editor sent, so the counts below belong to the tempo change
    // alone.
    calls.clear();
    auto change = state->tempo().applyProjectTempoChange(60.0);
    ASSERT_TRUE(runUntil([&] { return change.isDone(); }));
    ASSERT_TRUE(change.outcome().succeeded());

    std::vector<std::string> tempoCalls;
    // These point into calls, so they hold only as long as nothing more is recorded there; the
    // engine is not run again before they are read.
    std::vector<const Call*> batches;
    for (const auto& call : calls)
    {
        // Only these three methods are kept, so their relative order is checked while other calls
        // may lie between them.
        if (call.method == "setMetronomeBpm" || call.method == "setMetronomeTimeSignature" || call.method == "updateClipTimelineBatch")
            tempoCalls.push_back(call.method);
        if (call.method == "updateClipTimelineBatch")
            batches.push_back(&call);
        EXPECT_NE(call.method, "setClipTime") << "no clip is sent on its own";
    }
    EXPECT_EQ(tempoCalls, (std::vector<std::string> { "setMetronomeBpm", "setMetronomeTimeSignature", "updateClipTimelineBatch" }));
    // Must stop the test on failure, since the next line reads batches[0].
    ASSERT_EQ(batches.size(), 1U);
    const auto updates = testing::clipBatchRecords(batches[0]->arguments);
    ASSERT_EQ(updates.size(), 3U);
    for (std::size_t i = 0; i < updates.size(); ++i)
    {
        const auto& update = updates[i].as<EncodableMap>();
        const auto& clip = *state->project().clips[i];
        // The fallback of -1 matches no clip id or offset here, so a missing entry fails instead
        // of passing by chance.
        EXPECT_EQ(reply::integerOr(reply::entry(update, "clip"), -1), clip.engineClipId);
        EXPECT_EQ(reply::realOr(reply::entry(update, "startSec"), -1.0), clip.offset);
        // The line above only proves that engine and editor agree. This one proves the editor
        // itself moved: 1.5 * i times 120 / 60 is 3.0 * i.
        EXPECT_EQ(clip.offset, 3.0 * static_cast<double>(i));
    }
    for (const auto& call : calls)
        if (call.method == "setMetronomeBpm")
            EXPECT_EQ(reply::realOr(reply::entry(call.arguments.as<EncodableMap>(), "bpm"), -1.0), 60.0);
}

// The engine plays automation at absolute times: a tempo change that moves
// the curves in the editor sends them again, and so does its undo.
TEST_F(EditorTempoOnTheChannelTest, ATempoChangeAndItsUndoSendTheMovedAutomation)
{
    state->project().rowStates[0].volumeAutomation = { { 1000.0, 0.5 }, { 3000.0, 0.25 } };
    // Each matching call clears the list first, so the result is the last set of points sent for
    // row 0. It is empty when nothing was sent, which fails both comparisons.
    const auto sentTimes = [this] {
        std::vector<double> times;
        for (const auto& call : callsOf("setTrackAutomationPoints"))
        {
            const auto& arguments = call.arguments.as<EncodableMap>();
            if (reply::integerOr(reply::entry(arguments, "row"), -1) != 0)
                continue;
            times.clear();
            for (const auto& point : reply::entry(arguments, "points").as<embedding::EncodableList>())
                times.push_back(reply::realOr(reply::entry(point.as<EncodableMap>(), "x"), -1.0));
        }
        return times;
    };
    calls.clear();
    // The second argument records the change as an undo step; without it the undo below would have
    // no step to take back.
    auto change = state->tempo().applyProjectTempoChange(60.0, true);
    ASSERT_TRUE(runUntil([&] { return change.isDone(); }));
    ASSERT_TRUE(change.outcome().succeeded());
    EXPECT_EQ(sentTimes(), (std::vector<double> { 2000.0, 6000.0 }));

    calls.clear();
    auto undoing = state->undoManager().undo();
    ASSERT_TRUE(runUntil([&] { return undoing.isDone(); }));
    ASSERT_TRUE(undoing.outcome().succeeded());
    EXPECT_EQ(sentTimes(), (std::vector<double> { 1000.0, 3000.0 }));
}

// An edit made while a tempo change still waits out its 450 ms is recorded
// above the tempo step, so undoing both puts every clip back where it was
// before the tempo change.
TEST_F(EditorTempoOnTheChannelTest, AnEditInsideATempoBurstIsUndoneBeforeTheTempoStep)
{
    struct Case
    {
        const char* name;
        // Takes the state as an argument because each case builds a new one, after this table was
        // made.
        std::function<async::Task<>(AudioEditorScreenState2&)> edit;
    };
    const Case cases[] = {
        { "a move", [](AudioEditorScreenState2& s) { return s.clips().handleMoveClips({ { 1, 5000, 0 } }); } },
        { "a deletion", [](AudioEditorScreenState2& s) { return s.clips().handleDeleteClips({ 1 }); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The test framework has already run SetUp once, so each case tears that down and starts
        // with a new project and history. The last SetUp is matched by the framework's own
        // TearDown.
        TearDown();
        SetUp();
        answers["unloadClips"] = success(EncodableValue(1));
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(4.0));
        // Keyed by clip id, not by position, so the comparison holds even if a deleted clip
        // returns at another place in the list.
        std::map<std::string, double> before;
        for (const auto& clip : state->project().clips)
            before[clip->clipId] = clip->offset;

        state->tempo().setProjectTempoFromUi(60.0);
        ASSERT_TRUE(settle());
        // The clip has moved from 1.5 to 3 at once, although the tempo step is not on the history
        // yet.
        ASSERT_DOUBLE_EQ(state->project().clips[1]->offset, 3.0);
        // Only 100 of the 450 ms have passed, so the edit arrives while the tempo run is still
        // open.
        scheduler.advance(std::chrono::milliseconds(100));
        ASSERT_TRUE(finish(c.edit(*state)).succeeded());
        // Lets a full delay pass after the edit, so a timer left over from the run would fire and
        // add a third step.
        scheduler.advance(EditorTempo::undoCommitDelay);
        ASSERT_TRUE(settle());
        ASSERT_EQ(state->undoManager().undoDepth(), 2);

        // The first undo takes back the edit, the second the tempo change beneath it.
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(state->project().tempo, 120.0);
        std::map<std::string, double> after;
        for (const auto& clip : state->project().clips)
            after[clip->clipId] = clip->offset;
        EXPECT_EQ(after, before);
    }
}

} // namespace
} // namespace tramelo
