// The clip commands of the timeline's drags, the clip clipboard and the
// clip loop preview against a fake engine on the real channel: what each
// records, what the clips hold after it and its undo, and what the engine is
// told.
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/clip_stretch_resize_action.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "tests/app/helpers/media/scripted_preview_player.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_fixture.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "embedding/async/completer.h"
#include "tramelo_engine/reply_values.h"
#include "tests/support/clip_batch_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using testing::testRow;

class ClipCommandsTest : public testing::EditorClipsFixture
{
protected:
    void SetUp() override
    {
        EditorClipsFixture::SetUp();
        // The engine applies whole batches.
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
    }

    EditorClips& clips() { return state->clips(); }
    AudioTrack& clip(std::size_t index) { return *state->project().clips[index]; }

    std::size_t count(const std::string& method, std::size_t first = 0) const
    {
        const auto methods = methodsSince(first);
        return static_cast<std::size_t>(std::count(methods.begin(), methods.end(), method));
    }

    // The arguments of the last call of the method.
    const EncodableValue& lastArguments(const std::string& method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method)
                return it->arguments;
        static const EncodableValue none;
        return none;
    }

    // The entries of the last batch sent by the method.
    EncodableList lastBatch(const std::string& method) const
    {
        return testing::clipBatchRecords(lastArguments(method));
    }

    static const EncodableMap& mapOf(const EncodableValue& value)
    {
        static const EncodableMap none;
        const auto* map = value.getIf<EncodableMap>();
        return map != nullptr ? *map : none;
    }

    template <typename T>
    static std::optional<T> valueAt(const EncodableMap& map, std::string_view key)
    {
        const auto* value = reply::entry(map, key).getIf<T>();
        return value != nullptr ? std::optional<T>(*value) : std::nullopt;
    }

    std::string lastDescription() const
    {
        const auto& action = state->undoManager().lastAction();
        return action != nullptr ? action->description() : std::string();
    }

    void useRows(std::vector<TimelineRow> rows)
    {
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, std::move(rows), false, true)).succeeded());
    }

    static TimelineRow instrumentRow(std::int64_t id, std::string instrumentId)
    {
        auto row = testRow(id);
        row.kind = TimelineRowKind::instrument;
        row.instrumentId = std::move(instrumentId);
        return row;
    }

    // A MIDI clip that is not loaded in the engine.
    void addMidiClip(std::int64_t row, double startMs, std::string instrumentId = {})
    {
        AudioTrack midi;
        midi.clipKind = ClipKind::midi;
        midi.clipId = "midi-" + std::to_string(state->project().clips.size());
        midi.rowIndex = row;
        midi.rowId = state->project().rows[static_cast<std::size_t>(row)].rowId;
        midi.offset = startMs / 1000.0;
        midi.trimEndRequested = milliseconds(1000);
        midi.instrumentId = std::move(instrumentId);
        state->project().clips.emplace_back(std::move(midi));
        clips().updateOverallDurationIfNeeded({}, {}, true);
    }

    std::vector<std::string> capturedNotices(const std::function<void()>& body)
    {
        state->notices().beginAssistantNoticeCapture(true);
        body();
        return state->notices().endAssistantNoticeCapture();
    }
};

// ---- Moving clips

TEST_F(ClipCommandsTest, AMoveSkipsUnknownClipsClampsTheRowAndNeedsMoreThanHalfAMillisecond)
{
    addClip(0, 1000);
    addClip(1, 3000);
    struct Case
    {
        const char* name;
        std::vector<TimelineClipMoveRequest> requests;
        const char* description;   // none: nothing recorded
        double firstSec;
        std::int64_t firstRow;
        double secondSec;
        std::int64_t secondRow;
    };
    const Case cases[] = {
        { "0.4 ms on its own row", { { 0, 1000.4, 0 } }, nullptr, 1.0, 0, 3.0, 1 },
        { "0.6 ms", { { 0, 1000.6, 0 } }, "Move audio clip", 1.0006, 0, 3.0, 1 },
        { "a row past the last", { { 0, 1000, 7 } }, "Move audio clip", 1.0, 1, 3.0, 1 },
        { "a negative row", { { 1, 3000, -3 } }, "Move audio clip", 1.0, 0, 3.0, 0 },
        { "a negative start", { { 1, -50, 1 } }, "Move audio clip", 1.0, 0, 0.0, 1 },
        { "an unknown index beside", { { 5, 0, 0 }, { -1, 0, 0 }, { 0, 2000, 0 } }, "Move audio clip", 2.0, 0, 3.0, 1 },
        { "two clips", { { 0, 2000, 1 }, { 1, 4000, 0 } }, "Move clips", 2.0, 1, 4.0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto first = calls.size();
        ASSERT_TRUE(finish(clips().handleMoveClips(c.requests)).succeeded());
        settle();
        EXPECT_DOUBLE_EQ(clip(0).offset, c.firstSec);
        EXPECT_EQ(clip(0).rowIndex, c.firstRow);
        EXPECT_EQ(clip(0).rowId, c.firstRow + 1) << "the row id follows the row index";
        EXPECT_DOUBLE_EQ(clip(1).offset, c.secondSec);
        EXPECT_EQ(clip(1).rowIndex, c.secondRow);
        if (c.description == nullptr)
        {
            EXPECT_EQ(state->undoManager().undoDepth(), 0);
            EXPECT_EQ(count("updateClipTimelineBatch", first), 0u);
            continue;
        }
        ASSERT_EQ(state->undoManager().undoDepth(), 1);
        EXPECT_EQ(lastDescription(), c.description);
        // The engine hears of the moved clips once, in one batch, not clip by clip.
        EXPECT_EQ(count("updateClipTimelineBatch", first), 1u);
        EXPECT_EQ(count("setClipTime", first), 0u);
        EXPECT_EQ(methodsSince(first).back(), "updateClipFadesBatch");

        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        settle();
        EXPECT_DOUBLE_EQ(clip(0).offset, 1.0);
        EXPECT_EQ(clip(0).rowIndex, 0);
        EXPECT_EQ(clip(0).rowId, 1);
        EXPECT_DOUBLE_EQ(clip(1).offset, 3.0);
        EXPECT_EQ(clip(1).rowIndex, 1);
        state->undoManager().clear();
    }

    // In "cut" mode two moved clips are "Move clips with cut", trims or not.
    state->project().settings.crossfadeMode = "Cut";
    ASSERT_TRUE(finish(clips().handleMoveClips({ { 0, 10000, 0 }, { 1, 20000, 1 } })).succeeded());
    EXPECT_EQ(lastDescription(), "Move clips with cut");
}

TEST_F(ClipCommandsTest, AClipThatDoesNotFitItsRowStopsTheWholeDrop)
{
    useRows({ testRow(1), testRow(2), instrumentRow(3, "") });
    addClip(0, 0);
    addMidiClip(2, 0);
    const auto notices = capturedNotices([&] {
        ASSERT_TRUE(finish(clips().handleMoveClips({ { 0, 500, 1 }, { 1, 500, 0 } })).succeeded());
    });
    EXPECT_EQ(notices, (std::vector<std::string> { "MIDI clips belong on instrument lanes." }));
    EXPECT_DOUBLE_EQ(clip(0).offset, 0.0) << "the clip that fits does not move either";
    EXPECT_EQ(clip(0).rowIndex, 0);
    EXPECT_EQ(clip(1).rowIndex, 2);

    const auto reverse = capturedNotices([&] { ASSERT_TRUE(finish(clips().handleMoveClips({ { 0, 0, 2 } })).succeeded()); });
    EXPECT_EQ(reverse, (std::vector<std::string> { "Audio clips cannot be placed on instrument lanes." }));
    EXPECT_EQ(state->undoManager().undoDepth(), 0);

    // A project that may not change ignores the drop silently.
    state->setCanMutateProject(false);
    EXPECT_TRUE(capturedNotices([&] { ASSERT_TRUE(finish(clips().handleMoveClips({ { 0, 700, 1 } })).succeeded()); }).empty());
    EXPECT_DOUBLE_EQ(clip(0).offset, 0.0);
}

// Clip A spans 0..1000 ms on row 0; B, from row 1, lands on row 0.
TEST_F(ClipCommandsTest, CutModeTrimsTheLandedOnClipFromOneSide)
{
    addClip(0, 0, milliseconds(0), milliseconds(1000));
    addClip(1, 5000);
    struct Case
    {
        const char* name;
        const char* mode;
        bool stretched;   // A plays its 1000 ms of source over 2000 ms
        bool reversed;    // A plays its source backwards: its start plays the source's end
        double landingMs;
        std::int64_t landingLengthMs;
        double aStartSec;
        std::int64_t aTrimStartMs;
        std::int64_t aTrimEndMs;
    };
    const Case cases[] = {
        { "inside, the head longer", "cut", false, false, 600, 200, 0.0, 0, 600 },
        { "inside, the tail longer", "cut", false, false, 300, 200, 0.5, 500, 1000 },
        { "from its start", "cut", false, false, 0, 300, 0.3, 300, 1000 },
        { "over all of it", "cut", false, false, 0, 1200, 0.0, 0, 1000 },
        { "leaving a 19 ms head", "cut", false, false, 19, 1200, 0.0, 0, 1000 },
        { "its last 400 ms, stretched 2:1", "cut", true, false, 1600, 400, 0.0, 0, 800 },
        { "in another mode", "equal_power", false, false, 600, 200, 0.0, 0, 1000 },
        // A reversed clip keeps the source it played on the kept side.
        { "reversed, the head longer", "cut", false, true, 600, 200, 0.0, 400, 1000 },
        { "reversed, the tail longer", "cut", false, true, 300, 200, 0.5, 0, 500 },
        { "reversed, from its start", "cut", false, true, 0, 300, 0.3, 0, 700 },
        { "reversed, its last 400 ms, stretched 2:1", "cut", true, true, 1600, 400, 0.0, 200, 1000 },
        // A landing that ends between whole milliseconds: the kept tail starts
        // where its first whole millisecond of source was heard.
        { "the tail longer, the landing ending between whole ms", "cut", false, false, 300.25, 200, 0.5, 500, 1000 },
        { "reversed, the tail longer, ending between whole ms", "cut", false, true, 300.25, 200, 0.5, 0, 500 },
        { "the tail, stretched 2:1, ending between whole ms", "cut", true, false, 0, 301, 0.302, 151, 1000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        state->project().settings.crossfadeMode = c.mode;
        state->project().tempoStretchEnabled = c.stretched;
        clip(0).stretchToProjectTempo = c.stretched;
        clip(0).sourceTempoBpm = c.stretched ? 240.0 : 0.0;
        clip(0).isReversed = c.reversed;
        clip(1).trimEndRequested = milliseconds(c.landingLengthMs);
        clips().updateOverallDurationIfNeeded({}, {}, true);
        const auto first = calls.size();

        ASSERT_TRUE(finish(clips().handleMoveClips({ { 1, c.landingMs, 0 } })).succeeded());
        settle();
        const bool trimmed = c.aTrimEndMs != 1000 || c.aTrimStartMs != 0;
        EXPECT_EQ(lastDescription(), trimmed ? "Move clips with cut" : "Move audio clip");
        EXPECT_DOUBLE_EQ(clip(0).offset, c.aStartSec);
        EXPECT_EQ(clip(0).trimStartRequested, milliseconds(c.aTrimStartMs));
        EXPECT_EQ(clip(0).trimEndRequested, milliseconds(c.aTrimEndMs));
        EXPECT_EQ(clip(1).rowIndex, 0);
        // The moved clip and the trimmed one go to the engine in one batch.
        ASSERT_EQ(count("updateClipTimelineBatch", first), 1u);
        EXPECT_EQ(lastBatch("updateClipTimelineBatch").size(), trimmed ? 2u : 1u);

        // One undo restores both.
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        settle();
        EXPECT_DOUBLE_EQ(clip(0).offset, 0.0);
        EXPECT_EQ(clip(0).trimStartRequested, milliseconds(0));
        EXPECT_EQ(clip(0).trimEndRequested, milliseconds(1000));
        EXPECT_DOUBLE_EQ(clip(1).offset, 5.0);
        EXPECT_EQ(clip(1).rowIndex, 1);
        state->undoManager().clear();
    }
}

TEST_F(ClipCommandsTest, AFailedMoveRunLeavesNothingMovedAndResendsTheFades)
{
    addClip(0, 0);
    addClip(1, 2000);
    auto log = std::make_shared<std::vector<std::string>>();
    const auto failing = std::make_shared<testing::ScriptedUndoAction>("switch", log);
    failing->failRedo = true;
    clips().hooks().midiClipDestinationInstrumentActions = [failing](std::int64_t index, std::int64_t, bool)
        -> async::Task<std::vector<EditorUndoActionPtr>> {
        return async::Task<std::vector<EditorUndoActionPtr>>::completed(
            index == 1 ? std::vector<EditorUndoActionPtr> { failing } : std::vector<EditorUndoActionPtr> {});
    };
    const auto first = calls.size();
    const auto& outcome = finish(clips().handleMoveClips({ { 0, 500, 0 }, { 1, 2500, 1 } }));
    settle();
    EXPECT_THROW(outcome.rethrowIfFailed(), std::runtime_error) << "the failure is the drop's";
    EXPECT_DOUBLE_EQ(clip(0).offset, 0.0);
    EXPECT_DOUBLE_EQ(clip(1).offset, 2.0);
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    // The engine got the clips back where they are, then the rows' fades.
    ASSERT_EQ(count("updateClipTimelineBatch", first), 1u);
    const auto batch = lastBatch("updateClipTimelineBatch");
    EXPECT_EQ(batch.size(), 2u);
    for (const auto& entry : batch)
    {
        const auto& map = mapOf(entry);
        const auto index = clipIndexForEngineId(state->project().clips, reply::integerOr(reply::entry(map, "clip"), -1));
        ASSERT_GE(index, 0);
        EXPECT_EQ(valueAt<double>(map, "startSec"), clip(static_cast<std::size_t>(index)).offset);
    }
    EXPECT_EQ(methodsSince(first).back(), "updateClipFadesBatch");
}

// A drop awaits each clip's instrument switch before it takes the next
// request: a clip removed meanwhile puts another clip at the places the later
// requests name, and each request still moves the clip it named.
TEST_F(ClipCommandsTest, ADropWhoseClipListChangesWhileASwitchWaitsMovesTheClipsItNamed)
{
    addClip(0, 0);
    addClip(0, 2000);
    addClip(1, 4000);
    addClip(1, 6000);
    const auto second = state->project().clips[1];
    const auto third = state->project().clips[2];
    const auto fourth = state->project().clips[3];
    async::Completer<std::vector<EditorUndoActionPtr>> switching;
    bool asked = false;
    clips().hooks().midiClipDestinationInstrumentActions = [&](std::int64_t index, std::int64_t, bool) {
        if (index != 1)
            return async::Task<std::vector<EditorUndoActionPtr>>::completed({});
        asked = true;
        return switching.task();
    };
    const auto moving = clips().handleMoveClips({ { 1, 2500, 0 }, { 2, 8000, 0 } });
    ASSERT_TRUE(runUntil([&] { return asked; }));
    state->project().clips.erase(state->project().clips.begin()); // the third clip stands at 1 now, the fourth at 2
    switching.complete({});
    ASSERT_TRUE(finish(moving).succeeded());
    settle();
    EXPECT_DOUBLE_EQ(second->offset, 2.5);
    EXPECT_DOUBLE_EQ(third->offset, 8.0) << "the clip the request named";
    EXPECT_EQ(third->rowIndex, 0);
    EXPECT_DOUBLE_EQ(fourth->offset, 6.0) << "the clip now at the named place stays";
    EXPECT_EQ(fourth->rowIndex, 1);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    settle();
    EXPECT_DOUBLE_EQ(second->offset, 2.0);
    EXPECT_DOUBLE_EQ(third->offset, 4.0);
    EXPECT_EQ(third->rowIndex, 1);
    EXPECT_DOUBLE_EQ(fourth->offset, 6.0);
}

TEST_F(ClipCommandsTest, AMoveIsPersistedAndRebuiltFromItsCommand)
{
    addClip(0, 1000);
    ASSERT_TRUE(finish(clips().handleMoveClips({ { 0, 1500, 1 } })).succeeded());
    const auto command = state->undoManager().lastAction()->toPersistedUndoCommand();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ((*command)["type"], "moveClip");
    EXPECT_EQ((*command)["clipId"], clip(0).clipId);
    EXPECT_EQ((*command)["oldOffset"], 1.0);
    EXPECT_EQ((*command)["newOffset"], 1.5);
    EXPECT_EQ((*command)["oldRow"], 0);
    EXPECT_EQ((*command)["newRow"], 1);
    EXPECT_FALSE(command->contains("oldAlignmentOffsetMs"));

    const auto rebuilt = state->undo().commands().actionFromCommand(*command);
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->description(), "Move audio clip");
    clip(0).alignmentOffsetMs = 4.0;
    ASSERT_TRUE(finish(rebuilt->undo()).succeeded());
    EXPECT_DOUBLE_EQ(clip(0).offset, 1.0);
    EXPECT_EQ(clip(0).rowId, 1);
    EXPECT_DOUBLE_EQ(clip(0).alignmentOffsetMs, 4.0) << "no alignment offsets: left alone";
}

// The editor may close in the short wait before a deletion's rebuild: the
// deletion ends there, Cancelled, and touches nothing of the closed editor.
TEST_F(ClipCommandsTest, ADeletionWhoseEditorClosesBeforeItsRebuildEndsThere)
{
    addClip(0, 0);
    const auto deleting = clips().handleDeleteClip(0);
    ASSERT_TRUE(runUntil([&] { return state->project().clips.empty(); }));
    settle();
    ASSERT_FALSE(deleting.isDone()) << "the wait before the rebuild";
    state.reset();
    scheduler.advance(milliseconds(60));
    ASSERT_TRUE(runUntil([&] { return deleting.isDone(); }));
    EXPECT_TRUE(deleting.outcome().wasCancelled());
}

// ---- Trim and stretch commits

TEST_F(ClipCommandsTest, ATrimCommitIsOneStepAlsoWhenTheGestureEndedWhereItBegan)
{
    addClip(0, 1000, milliseconds(100), milliseconds(1100));
    ASSERT_TRUE(finish(clips().commitTimelineClipTrim(0, 100.2, 1099.8, 100, 1100, 1000)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 1) << "an unchanged trim is a step too";
    EXPECT_EQ(lastDescription(), "Trim audio clip");
    EXPECT_EQ(clip(0).trimStartRequested, milliseconds(100));
    EXPECT_EQ(clip(0).trimEndRequested, milliseconds(1100));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    settle();
    EXPECT_EQ(clip(0).trimEndRequested, milliseconds(1100)) << "and its undo leaves the clip as it is";
    EXPECT_DOUBLE_EQ(clip(0).offset, 1.0);

    // The end edge: the start stays; values are whole milliseconds.
    ASSERT_TRUE(finish(clips().commitTimelineClipTrim(0, 100, 1234.6, 100, 1100, 1000)).succeeded());
    EXPECT_EQ(lastDescription(), "Trim audio clip");
    EXPECT_EQ(clip(0).trimEndRequested, milliseconds(1235));
    EXPECT_DOUBLE_EQ(clip(0).offset, 1.0);

    // The start edge moves the start; undo puts the old start back.
    const auto first = calls.size();
    ASSERT_TRUE(finish(clips().commitTimelineClipTrim(0, 300, 1235, 100, 1235, 1000, 1200.0)).succeeded());
    EXPECT_EQ(clip(0).trimStartRequested, milliseconds(300));
    EXPECT_DOUBLE_EQ(clip(0).offset, 1.2);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    settle();
    EXPECT_EQ(clip(0).trimStartRequested, milliseconds(100));
    EXPECT_DOUBLE_EQ(clip(0).offset, 1.0);
    EXPECT_EQ(count("setClipTime", first), 2u) << "each apply re-sends the clip's timing";
    EXPECT_EQ(state->undoManager().undoDepth(), 1);
}

TEST_F(ClipCommandsTest, AStretchDragFollowsTheTempoAndCommitsOneStep)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    const auto first = calls.size();
    clips().handleStretchClipResize(0, 3000);
    clips().handleStretchClipResize(0, 4000);
    settle();
    EXPECT_EQ(calls.size(), first) << "the engine hears nothing while the drag runs";
    EXPECT_DOUBLE_EQ(clip(0).sourceTempoBpm, 240.0);
    EXPECT_TRUE(clip(0).stretchToProjectTempo);
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_EQ(state->project().projectDuration, milliseconds(4000));

    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(0)).succeeded());
    EXPECT_EQ(lastDescription(), "Stretch clip");
    EXPECT_GE(count("setClipTime", first), 1u);
    // Undoing the only clip that followed the tempo turns the project's stretch off.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(clip(0).stretchToProjectTempo);
    EXPECT_DOUBLE_EQ(clip(0).sourceTempoBpm, 0.0);
    EXPECT_FALSE(state->project().tempoStretchEnabled);

    // Past 999 BPM the clip stops short of the dragged length.
    clips().handleStretchClipResize(0, 20000);
    EXPECT_DOUBLE_EQ(clip(0).sourceTempoBpm, 999.0);
    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(0)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 1);

    // A release without a live update re-sends the clip and records nothing.
    state->undoManager().clear();
    const auto release = calls.size();
    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(0)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(count("setClipTime", release), 1u);
    EXPECT_EQ(count("setClipGain", release), 1u);
}

// Dragging a clip's start edge under the stretch tool keeps its end where it
// was, also once the source tempo stops at 20 or 999 BPM, or the play ratio
// at 1/20, and the clip cannot take the dragged length: the start then stops
// where that length ends.
TEST_F(ClipCommandsTest, AStretchOfTheStartEdgeKeepsTheEndAlsoAtTheTempoLimits)
{
    struct Case
    {
        const char* name;
        double projectTempo;
        double newStartMs;
        double expectedTempo;
        double expectedStartSec;
    };
    const Case cases[] = {
        { "within the limits", 120.0, 19000.0, 240.0, 19.0 },
        { "longer than 999 BPM allows", 120.0, 11000.0, 999.0, 21.0 - 999.0 / 120.0 },
        { "shorter than 20 BPM allows", 120.0, 20950.0, 20.0, 21.0 - 20.0 / 120.0 },
        { "to 0, longer than 999 BPM allows", 120.0, 0.0, 999.0, 21.0 - 999.0 / 120.0 },
        { "longer than twenty times the source", 20.0, 0.0, 420.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state->project().tempo = c.projectTempo;
        addClip(0, 20000, milliseconds(0), milliseconds(1000));
        clips().handleStretchClipResize(0, 21000.0 - c.newStartMs, c.newStartMs);
        EXPECT_DOUBLE_EQ(clip(0).sourceTempoBpm, c.expectedTempo);
        EXPECT_NEAR(clip(0).offset, c.expectedStartSec, 1e-9);
        ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(0)).succeeded());
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_DOUBLE_EQ(clip(0).offset, 20.0);
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_NEAR(clip(0).offset, c.expectedStartSec, 1e-9);
        EXPECT_DOUBLE_EQ(clip(0).sourceTempoBpm, c.expectedTempo);
    }
}

// Another clip follows the tempo while the project's stretch switch is off, as
// undoing the step that turned the switch on leaves it. The drag turns the
// switch on, which changes that clip's length too: the engine hears of it.
TEST_F(ClipCommandsTest, AStretchDragThatTurnsTheStretchSwitchOnResendsTheOtherFollowingClips)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    addClip(0, 3000, milliseconds(0), milliseconds(2000));
    ASSERT_TRUE(finish(Access::setClipTempoFollowMode(*state, 0, false)).succeeded());
    // The second clip follows as tempo detection makes it, without a step.
    clip(1).sourceTempoBpm = 60.0;
    clip(1).stretchToProjectTempo = true;
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_FALSE(state->project().tempoStretchEnabled);
    ASSERT_EQ(state->project().projectDuration, milliseconds(5000));

    const auto first = calls.size();
    clips().handleStretchClipResize(0, 3000);
    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(0)).succeeded());
    const auto told = testing::lastToldClipTiming(calls, first, clip(1).engineClipId);
    EXPECT_EQ(told.lengthSec, 1.0);
    EXPECT_EQ(told.tempoRatio, 2.0);
    EXPECT_EQ(state->project().projectDuration, milliseconds(4000));

    // Its undo turns the switch off again: the other clip plays its own length once more.
    const auto undone = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(state->project().tempoStretchEnabled);
    const auto back = testing::lastToldClipTiming(calls, undone, clip(1).engineClipId);
    EXPECT_EQ(back.lengthSec, 2.0);
    EXPECT_EQ(back.tempoRatio, 1.0);
    EXPECT_EQ(state->project().projectDuration, milliseconds(5000));
    const auto redone = calls.size();
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_EQ(testing::lastToldClipTiming(calls, redone, clip(1).engineClipId).tempoRatio, 2.0);
    EXPECT_EQ(state->project().projectDuration, milliseconds(4000));
}

// A change of the clip list during a stretch drag moves the stretched clip or
// puts another at its index: each commit undoes to its own clip's state.
TEST_F(ClipCommandsTest, AStretchSnapshotFollowsItsClipWhenTheListMovesIt)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    addClip(0, 5000, milliseconds(0), milliseconds(2000));
    clip(1).stretchToProjectTempo = true;
    clip(1).sourceTempoBpm = 90.0;
    const auto swapClips = [&] { std::swap(state->project().clips[0], state->project().clips[1]); };

    // The moved clip commits from its new index and undoes to its own state.
    clips().handleStretchClipResize(0, 3000);
    swapClips();
    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(1)).succeeded());
    EXPECT_EQ(lastDescription(), "Stretch clip");
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(clip(1).stretchToProjectTempo);
    EXPECT_DOUBLE_EQ(clip(1).sourceTempoBpm, 0.0);

    // A drag that never committed leaves its snapshot at index 1; the clip
    // stretched there next never takes it for its own.
    clips().handleStretchClipResize(1, 3000);
    swapClips();
    clips().handleStretchClipResize(1, 4000);
    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(1)).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_TRUE(clip(1).stretchToProjectTempo);
    EXPECT_DOUBLE_EQ(clip(1).sourceTempoBpm, 90.0) << "not the state of the clip that was at this index";
}

// A trim or stretch step whose clip has gone (by id and by index) changes
// nothing either way, and still moves between the stacks.
TEST_F(ClipCommandsTest, ATrimOrStretchStepWhoseClipIsGoneUndoesAndRedoesAsNothing)
{
    const std::vector<std::pair<const char*, std::function<async::Task<>()>>> steps {
        { "trim", [&] { return clips().commitTimelineClipTrim(0, 100, 1234, 100, 1100, 1000); } },
        { "stretch",
          [&] {
              clips().handleStretchClipResize(0, 3000);
              return clips().handleStretchClipResizeCommit(0);
          } },
    };
    for (const auto& [kind, commit] : steps)
    {
        SCOPED_TRACE(kind);
        state->undoManager().clear();
        state->project().clips.clear();
        addClip(0, 1000, milliseconds(100), milliseconds(1100));
        ASSERT_TRUE(finish(commit()).succeeded());
        ASSERT_EQ(state->undoManager().undoDepth(), 1);
        state->project().clips.clear();
        const auto before = calls.size();

        EXPECT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(state->undoManager().undoDepth(), 0);
        EXPECT_EQ(state->undoManager().redoDepth(), 1);
        EXPECT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(state->undoManager().undoDepth(), 1);
        settle();
        EXPECT_EQ(count("setClipTime", before), 0u);
        EXPECT_TRUE(state->project().clips.empty());
    }
}

// A stretch step without its apply step would fail only at its first undo.
TEST(StretchSteps, CannotBeMadeWithoutTheirApplyStep)
{
    EXPECT_THROW(StretchClipResizeAction("Stretch clip", 0, "a", {}, {}, nullptr), std::invalid_argument);
    EXPECT_THROW(TempoStretchUiModeAction({}, {}, nullptr), std::invalid_argument);
    EXPECT_NO_THROW(StretchClipResizeAction("Stretch clip", 0, "a", {}, {},
                                            [](std::int64_t, const std::string&, ClipStretchSnapshot) { return async::Task<>::completed(); }));
}

TEST_F(ClipCommandsTest, AMidiClipIsNeverStretched)
{
    useRows({ testRow(1), instrumentRow(2, "") });
    addMidiClip(1, 0);
    clips().handleStretchClipResize(0, 4000);
    ASSERT_TRUE(finish(clips().handleStretchClipResizeCommit(0)).succeeded());
    EXPECT_DOUBLE_EQ(clip(0).sourceTempoBpm, 0.0);
    EXPECT_FALSE(state->project().tempoStretchEnabled);
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
}

// ---- The clipboard and step duplication

TEST_F(ClipCommandsTest, AGroupCopyIsAnchoredOnItsFirstClipByStartRowAndIndex)
{
    useRows({ testRow(1), testRow(2), testRow(3), testRow(4) });
    addClip(1, 2000);
    addClip(3, 1000);
    addClip(2, 1000);
    clips().handleCopyClips({ 0, 1, 2, 2, 9 });
    const auto& clipboard = state->objects();
    ASSERT_TRUE(clipboard.copiedClip.has_value());
    EXPECT_TRUE(clipboard.copiedClip->clip.isSameObject(state->project().clips[2]));
    ASSERT_TRUE(clipboard.copiedClipGroup.has_value());
    const auto& group = *clipboard.copiedClipGroup;
    ASSERT_EQ(group.size(), 3u);
    const std::pair<double, std::int64_t> expected[] = { { 0.0, 0 }, { 0.0, 1 }, { 1000.0, -1 } };
    for (std::size_t i = 0; i < group.size(); ++i)
    {
        EXPECT_DOUBLE_EQ(group[i].relativeStartMs, expected[i].first) << i;
        EXPECT_EQ(group[i].rowOffset, expected[i].second) << i;
    }

    EXPECT_FALSE(clips().canPasteCopiedClipAtRow(0)) << "an entry would land on row -1";
    bool pasted = true;
    const auto notices = capturedNotices([&] { pasted = valueOf(clips().handlePasteClipAt(0, 0)); });
    EXPECT_FALSE(pasted);
    EXPECT_EQ(notices, (std::vector<std::string> { "Copied clip does not match this lane." }));

    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(1, 5000)));
    EXPECT_EQ(lastDescription(), "Paste clips");
    ASSERT_EQ(state->project().clips.size(), 6u);
    const std::pair<double, std::int64_t> landed[] = { { 5.0, 1 }, { 5.0, 2 }, { 6.0, 0 } };
    for (std::size_t i = 0; i < 3; ++i)
    {
        EXPECT_DOUBLE_EQ(clip(3 + i).offset, landed[i].first) << i;
        EXPECT_EQ(clip(3 + i).rowIndex, landed[i].second) << i;
    }
    EXPECT_EQ(state->fields().selection.selectedClipIndices, (std::vector<std::int64_t> { 3, 4, 5 }));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 3u);

    clips().clearCopiedClip();
    EXPECT_FALSE(clipboard.copiedClip.has_value());
    EXPECT_FALSE(clipboard.copiedClipGroup.has_value());
    EXPECT_FALSE(valueOf(clips().handlePasteClipAt(1, 0)));
}

// A group paste whose later copy fails is not recorded: the copies laid
// before the failure must go again, or they would stay with no step to undo.
TEST_F(ClipCommandsTest, AGroupPasteThatFailsPartwayTakesItsCopiesAwayAgain)
{
    useRows({ testRow(1), instrumentRow(2, "") });
    addClip(0, 0);
    addMidiClip(1, 500);
    for (const bool joinedFirst : { false, true })
    {
        SCOPED_TRACE(joinedFirst ? "the failing copy had joined" : "the failing copy never joined");
        Access::clipEditorHooks(*state).pasteMidiTrack = [this, joinedFirst](EditorClip source, ClipPlacement placement,
                                                                             std::optional<Json>, ClipJoined joined) {
            if (joinedFirst)
            {
                AudioTrack copy = *source;
                copy.clipId = "midi-copy";
                copy.offset = placement.timeMs / 1000.0;
                state->project().clips.emplace_back(std::move(copy));
                joined(state->project().clips.back());
            }
            return async::Task<>::failed(std::make_exception_ptr(EditorStateError("midi_paste_failed")));
        };
        clips().handleCopyClips({ 0, 1 });
        const auto idsBefore = clipIds();
        const auto depthBefore = state->undoManager().undoDepth();
        const auto& outcome = finish(clips().handlePasteClipAt(0, 4000));
        ASSERT_FALSE(outcome.succeeded()) << "the failure reaches the caller";
        EXPECT_EQ(clipIds(), idsBefore) << "a copy of the failed paste stayed";
        EXPECT_EQ(state->undoManager().undoDepth(), depthBefore);
        EXPECT_FALSE(state->undoManager().canRedo());
    }
}

// A copy that was refused (its media gone, say) lays nothing and throws
// nothing: the step is the copies that did land, no more. Replayed, the
// refused one must not land now, nor leave the step without its command,
// which would cut it and every older step out of the saved history.
TEST_F(ClipCommandsTest, AGroupPasteWithARefusedCopyRecordsOnlyTheCopiesThatLanded)
{
    useRows({ testRow(1), instrumentRow(2, "") });
    addClip(0, 0);
    addMidiClip(1, 500);
    bool refuse = true;
    Access::clipEditorHooks(*state).pasteMidiTrack = [this, &refuse](EditorClip source, ClipPlacement placement,
                                                                      std::optional<Json>, ClipJoined joined) {
        if (! refuse)
        {
            AudioTrack copy = *source;
            copy.clipId = "midi-copy";
            copy.offset = placement.timeMs / 1000.0;
            state->project().clips.emplace_back(std::move(copy));
            joined(state->project().clips.back());
        }
        return async::Task<>::completed();
    };
    clips().handleCopyClip(0);
    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(0, 2000)));
    ASSERT_EQ(state->undoManager().persistableUndoRecords().size(), 1u);

    clips().handleCopyClips({ 0, 1 });
    const auto clipsBefore = state->project().clips.size();
    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(0, 4000)));
    EXPECT_EQ(lastDescription(), "Paste clips");
    ASSERT_EQ(state->project().clips.size(), clipsBefore + 1) << "only the audio copy landed";
    EXPECT_EQ(state->undoManager().persistableUndoRecords().size(), 2u) << "the older step was cut out of the saved history";

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), clipsBefore);
    refuse = false;
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), clipsBefore + 1) << "the redo laid a copy the paste never laid";
    const auto ids = clipIds();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "midi-copy"), 0);
}

// The admission notice speaks of one clip: in a paste of several it would
// tell the user nothing was added while the other copies landed.
TEST_F(ClipCommandsTest, ACopyRefusedInAPasteOfSeveralIsToldWithoutDenyingTheOthers)
{
    const auto refused = [](JuceMutationResult result) {
        return success(EncodableValue(static_cast<std::int32_t>(result)));
    };
    struct Case
    {
        const char* name;
        JuceMutationResult refusal;
        bool allRefused;
        bool stepDuplicate;
        std::vector<std::string> notices;
    };
    for (const auto& c : {
             Case { "media gone, paste", JuceMutationResult::missingMedia, false, false, { "1 of 2 clips could not be added." } },
             Case { "device full, paste", JuceMutationResult::resourceExhausted, false, false, { "1 of 2 clips could not be added." } },
             Case { "unsafe, step duplicate", JuceMutationResult::internalFailure, false, true, { "1 of 2 clips could not be added." } },
             Case { "every copy refused", JuceMutationResult::missingMedia, true, false,
                    { "The clip media is unavailable. Nothing was added." } },
         })
    {
        SCOPED_TRACE(c.name);
        state->project().clips.clear();
        clips().updateOverallDurationIfNeeded({}, {}, true);
        addClip(0, 0);
        addClip(1, 500);
        queuedAnswers["loadClipDetailed"] = { refused(c.refusal), c.allRefused ? refused(c.refusal) : success(EncodableValue(0)) };
        bool pasted = false;
        const auto notices = capturedNotices([&] {
            if (c.stepDuplicate)
                pasted = valueOf(clips().handleStepDuplicateClips({ 0, 1 }, 4000));
            else
            {
                clips().handleCopyClips({ 0, 1 });
                pasted = valueOf(clips().handlePasteClipAt(0, 4000));
            }
        });
        EXPECT_EQ(pasted, ! c.allRefused);
        EXPECT_EQ(state->project().clips.size(), c.allRefused ? 2u : 3u);
        EXPECT_EQ(notices, c.notices);
    }
}

TEST_F(ClipCommandsTest, APasteTakesTheTrimsOfCopyTimeAndTheSettingsOfPasteTime)
{
    addClip(0, 0, milliseconds(100), milliseconds(900));
    clips().handleCopyClip(0);
    EXPECT_FALSE(state->objects().copiedClipGroup.has_value());
    clip(0).trimStartRequested = milliseconds(300);
    clip(0).trimEndRequested = milliseconds(500);
    clip(0).gain = 1.25;
    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(1, 4000)));
    EXPECT_EQ(lastDescription(), "Paste audio clip");
    EXPECT_EQ(clip(1).trimStartRequested, milliseconds(100));
    EXPECT_EQ(clip(1).trimEndRequested, milliseconds(900));
    EXPECT_DOUBLE_EQ(clip(1).gain, 1.25);

    // A group of one entry is still "Paste clips".
    state->objects().copiedClipGroup = std::vector<CopiedClipGroupEntry> {
        { state->project().clips[0], milliseconds(0), milliseconds(200), 0.0, 0 } };
    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(1, 8000)));
    EXPECT_EQ(lastDescription(), "Paste clips");
}

TEST_F(ClipCommandsTest, PastesRunOneAfterAnotherInCallOrder)
{
    addClip(0, 0);
    clips().handleCopyClip(0);
    held.insert("loadClipDetailed");
    const auto firstPaste = clips().handlePasteClipAt(1, 1000);
    const auto secondPaste = clips().handlePasteClipAt(1, 2000);
    ASSERT_TRUE(runUntil([&] { return count("loadClipDetailed") == 2u; })) << "the first paste's load";
    settle();
    EXPECT_EQ(count("loadClipDetailed"), 2u) << "the second waits for the first";
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(finish(firstPaste).value());
    ASSERT_TRUE(finish(secondPaste).value());
    ASSERT_EQ(state->project().clips.size(), 3u);
    EXPECT_DOUBLE_EQ(clip(1).offset, 1.0);
    EXPECT_DOUBLE_EQ(clip(2).offset, 2.0);
}

// A row added above while a paste waits on the engine's load moves the
// pasted clip's row down: the clip joins at its row's place then, where the
// timeline draws it, not at the one it had before the wait.
TEST_F(ClipCommandsTest, APasteWhoseRowMovesDuringItsLoadJoinsAtTheRowsNewPlace)
{
    useRows({ testRow(1), testRow(2) });
    addClip(0, 0);
    clips().handleCopyClip(0);
    held.insert("loadClipDetailed");
    const auto pasting = clips().handlePasteClipAt(1, 2000);
    ASSERT_TRUE(runUntil([&] { return count("loadClipDetailed") == 2u; }));
    useRows({ testRow(3), testRow(1), testRow(2) });
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(finish(pasting).value());
    ASSERT_EQ(state->project().clips.size(), 2u);
    EXPECT_EQ(clip(1).rowId, 2);
    EXPECT_EQ(clip(1).rowIndex, 2);
    EXPECT_EQ(clip(0).rowIndex, 1) << "the clip there before moved with its row";
}

// A row deleted while a paste waits on the engine's load took the engine's
// clip with it: the paste adds nothing and says so, and the row that slid
// into the deleted one's place gets no clip.
TEST_F(ClipCommandsTest, APasteWhoseRowIsDeletedDuringItsLoadAddsNothingAndSaysSo)
{
    useRows({ testRow(1), testRow(2), testRow(3) });
    addClip(0, 0);
    clips().handleCopyClip(0);
    answers["removeRow"] = success(EncodableValue(true));
    const auto depth = state->undoManager().undoDepth();
    std::size_t released = 0;
    bool pasted = true;
    const auto notices = capturedNotices([&] {
        held.insert("loadClipDetailed");
        const auto pasting = clips().handlePasteClipAt(1, 2000);
        ASSERT_TRUE(runUntil([&] { return count("loadClipDetailed") == 2u; }));
        ASSERT_TRUE(valueOf(Access::deleteRow(*state, 1)));
        held.clear();
        released = calls.size();
        releaseHeld(success(EncodableValue(0)));
        pasted = valueOf(pasting);
    });
    EXPECT_FALSE(pasted);
    EXPECT_EQ(notices, (std::vector<std::string> { "The clip could not be added safely. The project was not changed." }));
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(clip(0).rowId, 1);
    EXPECT_EQ(count("unloadClips", released), 1u) << "the engine is told to forget the clip";
    EXPECT_EQ(count("moveClipToRow", released), 0u) << "no clip is moved onto the row now at its place";
    EXPECT_EQ(state->undoManager().undoDepth(), depth) << "the paste records no step";
}

// A row deleted once the load is done, while the clip's engine state is being
// sent: the caller hears of the failure only, never of a success first.
TEST_F(ClipCommandsTest, AnAdmissionWhoseRowIsDeletedWhileItsClipStateIsSentReportsOnlyItsFailure)
{
    useRows({ testRow(1), testRow(2), testRow(3) });
    answers["removeRow"] = success(EncodableValue(true));
    std::vector<JuceMutationResult> reported;
    Access::AudioClipAdd add;
    add.file = "take.wav";
    add.rowIndex = 1;
    add.knownSourceLength = std::chrono::seconds(4);
    add.onAdmissionResult = [&reported](JuceMutationResult result) { reported.push_back(result); };
    held.insert("setClipTime");
    const auto adding = Access::addAudioTrackFromProjectFile(*state, std::move(add));
    ASSERT_TRUE(runUntil([&] { return count("setClipTime") == 1u; }));
    ASSERT_TRUE(valueOf(Access::deleteRow(*state, 1)));
    held.clear();
    const auto released = calls.size();
    releaseHeld(success(EncodableValue()));
    ASSERT_TRUE(finish(adding).succeeded());
    EXPECT_EQ(reported, std::vector<JuceMutationResult> { JuceMutationResult::internalFailure });
    EXPECT_TRUE(state->project().clips.empty());
    EXPECT_EQ(count("unloadClips", released), 1u) << "the engine is told to forget the clip";
}

// A clip deleted while an engine push of its own change waits is not filed
// again in the clip index once the push ends: the list did not change then,
// so the timeline is told of no change of it (which would break off a drag
// under way), and the index and the project's length know the clips left.
TEST_F(ClipCommandsTest, AClipDeletedWhileItsChangeIsPushedIsNotFiledAgainWhenThePushEnds)
{
    struct Case
    {
        const char* name;
        const char* heldMethod;
        std::function<async::Task<>()> change;
        std::size_t deleted;   // the clip's place once the change has it in the list
    };
    const Case cases[] = {
        { "a stretch step", "setClipStretchOptions", [this] { return clips().setClipTempoFollowMode(0, false, true); }, 0 },
        { "a stretch drag's release", "setClipStretchOptions", [this] { return clips().handleStretchClipResizeCommit(0); }, 0 },
        { "an added clip's fades",
          "updateClipFadesBatch",
          [this] {
              Access::AudioClipAdd add;
              add.file = "/media/late.wav";
              add.rowIndex = 0;
              add.startMs = 2000;
              add.trimEnd = milliseconds(1000);
              add.startWaveform = false;
              return Access::addAudioTrackFromProjectFile(*state, std::move(add));
          },
          2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addClip(0, 0);
        addClip(1, 0);
        state->project().tempoStretchEnabled = true;
        auto& list = state->project().clips;

        held.insert(c.heldMethod);
        const auto changing = c.change();
        ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        const auto listed = list.size();
        ASSERT_GT(listed, c.deleted);
        const auto deleting = Access::handleDeleteClip(*state, static_cast<std::int64_t>(c.deleted));
        ASSERT_TRUE(runUntil([&] { return list.size() == listed - 1; }));
        const auto topology = state->fields().clips.clipTopologyRevision;
        held.clear();
        releaseHeld(answerFor(c.heldMethod));
        ASSERT_TRUE(finish(changing).succeeded());
        ASSERT_TRUE(finish(deleting).succeeded());

        EXPECT_EQ(state->fields().clips.clipTopologyRevision, topology) << "the clip list did not change";
        EXPECT_TRUE(state->clipOperations().isCurrent());
        EXPECT_EQ(state->project().projectDuration, milliseconds(1000)) << "the clips left end at 1 s";
    }
}

// A clip's step or a stretch drag's release that turns the project's stretch
// switch files every follower's new length at once: the pushes after it
// leave the clip list as the timeline knows it, which would otherwise break
// off a drag begun while they run.
TEST_F(ClipCommandsTest, TheStretchSwitchTurnedByAClipTellsTheTimelineOfNoChangedListAfterItsPushes)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> change;
    };
    const Case cases[] = {
        { "a clip's tempo mode", [this] { return clips().setClipTempoFollowMode(0, false, true); } },
        { "a stretch drag's release",
          [this] {
              clips().handleStretchClipResize(0, 2000.0);
              return clips().handleStretchClipResizeCommit(0);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addClip(0, 0);
        addClip(1, 0);
        state->project().tempoStretchEnabled = false;
        clip(1).stretchToProjectTempo = true;
        clip(1).sourceTempoBpm = 60.0;

        held.insert("setClipStretchOptions");
        const auto changing = c.change();
        ASSERT_TRUE(runUntil([&] { return ! heldResults.empty(); }));
        ASSERT_TRUE(state->project().tempoStretchEnabled);
        const auto topology = state->fields().clips.clipTopologyRevision;
        held.clear();
        releaseHeld(answerFor("setClipStretchOptions"));
        ASSERT_TRUE(finish(changing).succeeded());
        EXPECT_EQ(state->fields().clips.clipTopologyRevision, topology) << "the clip list did not change";
        EXPECT_TRUE(state->clipOperations().isCurrent());
    }
}

// A paint stroke is one gesture: its copies are one step, so a long stroke
// cannot push the steps before it out of the 30-step history.
TEST_F(ClipCommandsTest, APaintStrokesCopiesAreOneStepWhoseUndoAndRedoTakeAwayAndBringBackEveryCopy)
{
    addClip(0, 0);
    clips().handleCopyClip(0);
    auto& history = state->undoManager();
    const auto depthBefore = history.undoDepth();
    const auto timeline = std::make_shared<int>(0);
    const auto paintStroke = [&](std::vector<double> starts) {
        clips().beginPaintStroke(timeline);
        std::vector<async::Task<bool>> pastes;
        for (const auto ms : starts)
            pastes.push_back(clips().handlePasteClipAt(1, ms));
        clips().endPaintStroke();
        for (const auto& paste : pastes)
            EXPECT_TRUE(finish(paste).value());
        settle();
    };
    paintStroke({ 1000, 2000, 3000 });
    ASSERT_EQ(state->project().clips.size(), 4u);
    EXPECT_EQ(history.undoDepth(), depthBefore + 1);
    EXPECT_EQ(lastDescription(), "Paint clips");
    const auto painted = clipIds();

    ASSERT_TRUE(finish(history.undo()).succeeded());
    EXPECT_EQ(clipIds(), std::vector<std::string> { painted[0] });
    EXPECT_EQ(history.restorableAudioFileNames().count("clip.wav"), 1u) << "the step that brings the copies back names their file";
    ASSERT_TRUE(finish(history.redo()).succeeded());
    EXPECT_EQ(clipIds(), painted);
    for (std::size_t i = 1; i < 4; ++i)
    {
        EXPECT_EQ(clip(i).file, std::filesystem::path("/media/clip.wav")) << i;
        EXPECT_DOUBLE_EQ(clip(i).offset, static_cast<double>(i)) << i;
        EXPECT_EQ(clip(i).rowIndex, 1) << i;
    }

    // An undo during a stroke first records what the stroke has laid, and
    // takes exactly that back; the rest of the stroke is a step of its own.
    clips().beginPaintStroke(timeline);
    ASSERT_TRUE(finish(clips().handlePasteClipAt(1, 5000)).value());
    ASSERT_TRUE(finish(history.undo()).succeeded());
    EXPECT_EQ(clipIds(), painted);
    EXPECT_EQ(lastDescription(), "Paste audio clip");
    ASSERT_TRUE(finish(clips().handlePasteClipAt(1, 6000)).value());
    clips().endPaintStroke();
    settle();
    EXPECT_EQ(history.undoDepth(), depthBefore + 2);
    EXPECT_EQ(clip(4).offset, 6.0);
    // A tap outside a stroke is a paste like any other.
    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(1, 8000)));
    EXPECT_EQ(history.undoDepth(), depthBefore + 3);
}

// A timeline taken down mid-stroke may never send the stroke's end: what the
// stroke laid is still one step, and a later paste is not swallowed into it.
TEST_F(ClipCommandsTest, APaintStrokeWhoseTimelineWentIsRecordedAndALaterPasteIsAStepOfItsOwn)
{
    addClip(0, 0);
    clips().handleCopyClip(0);
    auto& history = state->undoManager();
    const auto depthBefore = history.undoDepth();
    auto timeline = std::make_shared<int>(0);
    clips().beginPaintStroke(timeline);
    ASSERT_TRUE(finish(clips().handlePasteClipAt(1, 1000)).value());
    ASSERT_TRUE(finish(clips().handlePasteClipAt(1, 2000)).value());
    EXPECT_EQ(history.undoDepth(), depthBefore) << "the stroke's copies wait for its end";
    timeline.reset();

    ASSERT_TRUE(finish(clips().handlePasteClipAt(1, 4000)).value());
    settle();
    ASSERT_EQ(state->project().clips.size(), 4u);
    EXPECT_EQ(history.undoDepth(), depthBefore + 2);
    ASSERT_TRUE(finish(history.undo()).succeeded());
    EXPECT_EQ(lastDescription(), "Paste audio clip");
    EXPECT_EQ(state->project().clips.size(), 3u) << "the undo takes back the later paste alone";
    ASSERT_TRUE(finish(history.undo()).succeeded());
    EXPECT_EQ(lastDescription(), "Paint clips");
    EXPECT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(history.restorableAudioFileNames().count("clip.wav"), 1u) << "the step that brings the copies back names their file";
}

// A stroke that ends during a capture from outside (rows being deleted) is
// recorded once the capture ended: the copy it laid as the capture began
// keeps a step that takes it away, and none of it joins the capture.
TEST_F(ClipCommandsTest, APaintStrokeEndedDuringACaptureFromOutsideIsRecordedOnceTheCaptureEnds)
{
    addClip(0, 0);
    clips().handleCopyClip(0);
    auto& history = state->undoManager();
    const auto depthBefore = history.undoDepth();
    const auto timeline = std::make_shared<int>(0);
    clips().beginPaintStroke(timeline);
    held.insert("loadClipDetailed");
    const auto before = calls.size();
    const auto paste = clips().handlePasteClipAt(1, 1000);
    ASSERT_TRUE(runUntil([&] { return count("loadClipDetailed", before) == 1u; }));
    async::Completer<> bodyEnds;
    const auto capture = history.captureActions([&] { return bodyEnds.task(); });
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(finish(paste).value());
    clips().endPaintStroke();
    ASSERT_TRUE(settle());
    bodyEnds.complete();
    ASSERT_TRUE(finish(capture).succeeded());
    EXPECT_TRUE(capture.outcome().value().empty()) << "the stroke's copy joined the capture";
    ASSERT_TRUE(settle());

    ASSERT_EQ(state->project().clips.size(), 2u);
    ASSERT_EQ(history.undoDepth(), depthBefore + 1) << "the stroke's copy has no step";
    ASSERT_TRUE(finish(history.undo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 1u);
}

// An undo asked for while a stroke's copy is still being laid takes back
// that copy, never the step before the stroke: a copy recorded after the
// undo would also empty the redo list, losing the step the undo took back.
TEST_F(ClipCommandsTest, AnUndoAskedForWhileAStrokesCopyIsLaidTakesBackTheCopy)
{
    addClip(0, 0);
    clips().handleCopyClip(0);
    auto& history = state->undoManager();
    ASSERT_TRUE(valueOf(clips().handlePasteClipAt(1, 500)));
    const auto before = clipIds();
    const auto depthBefore = history.undoDepth();
    const auto timeline = std::make_shared<int>(0);
    clips().beginPaintStroke(timeline);
    held.insert("loadClipDetailed");
    const auto callsBefore = calls.size();
    const auto paste = clips().handlePasteClipAt(1, 1000);
    ASSERT_TRUE(runUntil([&] { return count("loadClipDetailed", callsBefore) == 1u; }));
    const auto undoing = state->objects().undoCommands->performEditorUndo();
    clips().endPaintStroke();
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(finish(paste).value());
    ASSERT_TRUE(finish(undoing).succeeded());
    ASSERT_TRUE(settle());

    EXPECT_EQ(clipIds(), before) << "the copy is taken back, the paste before the stroke stays";
    EXPECT_EQ(history.undoDepth(), depthBefore);
    ASSERT_EQ(history.redoDepth(), 1) << "the copy's step waits to be redone";
    ASSERT_TRUE(finish(history.redo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), before.size() + 1);
}

TEST_F(ClipCommandsTest, StepDuplicationPlacesCopiesOnTheirOwnRowsFromTheTime)
{
    addClip(0, 500);
    addClip(1, 800);
    ASSERT_TRUE(valueOf(clips().handleStepDuplicateClips({ 1, 0 }, 0)));
    EXPECT_EQ(lastDescription(), "Step duplicate clips");
    ASSERT_EQ(state->project().clips.size(), 4u);
    EXPECT_DOUBLE_EQ(clip(2).offset, 0.0);
    EXPECT_EQ(clip(2).rowIndex, 0);
    EXPECT_DOUBLE_EQ(clip(3).offset, 0.3);
    EXPECT_EQ(clip(3).rowIndex, 1);

    ASSERT_TRUE(valueOf(clips().handleStepDuplicateClips({ 0 }, 3000)));
    EXPECT_EQ(lastDescription(), "Paste audio clip");
    EXPECT_FALSE(valueOf(clips().handleStepDuplicateClips({ 7 }, 0)));
}

// A step duplication queued behind another names the clips of the moment it
// was asked for: a deletion in between moves them, and their old places
// would name their neighbours or nothing.
TEST_F(ClipCommandsTest, AQueuedStepDuplicationCopiesTheClipsItWasAskedForAfterADeletionMovedThem)
{
    addClip(0, 500);
    addClip(1, 800);
    const auto second = state->project().clips[1];
    held.insert("loadClipDetailed");
    const auto before = calls.size();
    const auto first = clips().handleStepDuplicateClips({ 0 }, 4000);
    ASSERT_TRUE(runUntil([&] { return count("loadClipDetailed", before) == 1u; })) << "the first one's load";
    const auto queued = clips().handleStepDuplicateClips({ 1 }, 6000);
    state->project().clips.erase(state->project().clips.begin()); // clip 1 now stands at 0
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(queued).value());
    ASSERT_EQ(state->project().clips.size(), 3u);
    EXPECT_DOUBLE_EQ(clip(2).offset, 6.0);
    EXPECT_EQ(clip(2).rowIndex, second->rowIndex) << "a copy of the clip asked for";
}

TEST_F(ClipCommandsTest, AViewerCopiesButCannotPaste)
{
    addClip(0, 0);
    state->setCanMutateProject(false);
    clips().handleCopyClip(0);
    EXPECT_TRUE(state->objects().copiedClip.has_value());
    const auto first = calls.size();
    const auto paste = clips().handlePasteClipAt(0, 1000);
    ASSERT_TRUE(paste.isDone()) << "answered at once, nothing queued";
    EXPECT_FALSE(paste.outcome().value());
    const auto duplicate = clips().handleStepDuplicateClips({ 0 }, 1000);
    ASSERT_TRUE(duplicate.isDone());
    EXPECT_FALSE(duplicate.outcome().value());
    settle();
    EXPECT_EQ(calls.size(), first);
}

TEST_F(ClipCommandsTest, AMidiClipPastesOnlyOnALaneOfItsInstrumentOrABlankOne)
{
    useRows({ testRow(1), instrumentRow(2, "X"), instrumentRow(3, " Y "), instrumentRow(4, "") });
    addMidiClip(1, 0, "X ");
    clips().handleCopyClip(0);
    EXPECT_FALSE(clips().canPasteCopiedClipAtRow(0)) << "an audio row";
    EXPECT_TRUE(clips().canPasteCopiedClipAtRow(1));
    EXPECT_FALSE(clips().canPasteCopiedClipAtRow(2));
    EXPECT_TRUE(clips().canPasteCopiedClipAtRow(3));
    EXPECT_FALSE(clips().canPasteCopiedClipAtRow(4)) << "no such row";
}

// ---- Clip loop preview

class ClipLoopPreviewTest : public ClipCommandsTest
{
protected:
    ClipLoopPreview& preview() { return clips().loopPreview(); }
    double lastSeekMs() const
    {
        const auto arguments = reply::stringKeyedMap(lastArguments("setMetronomeTransportMs"));
        return valueAt<double>(arguments, "ms").value_or(-1.0);
    }
};

TEST_F(ClipLoopPreviewTest, APressIsHeldInsideTheClip)
{
    addClip(0, 1000, milliseconds(0), milliseconds(500));
    struct Case
    {
        double pressMs;
        double loopStartMs;
    };
    for (const auto& [press, start] : { Case { 800, 1000 }, Case { 1200, 1200 }, Case { 1700, 1499 } })
    {
        SCOPED_TRACE(press);
        ASSERT_TRUE(finish(preview().startClipLoopPreview(0, press)).succeeded());
        EXPECT_DOUBLE_EQ(*preview().loopStart(), start);
        EXPECT_DOUBLE_EQ(*preview().loopEnd(), 1500);
        EXPECT_DOUBLE_EQ(lastSeekMs(), start);
        EXPECT_TRUE(state->fields().transport.isPlaying);
        ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    }
    // A clip shorter than a millisecond loops over one.
    clip(0).trimEndRequested = microseconds(400);
    EXPECT_DOUBLE_EQ(preview().resolveClipLoopPreviewEndMs(clip(0)), 1001.0);
    // A clip the engine does not hold cannot be previewed.
    clip(0).engineClipId = -1;
    const auto first = calls.size();
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 1000)).succeeded());
    EXPECT_FALSE(preview().running());
    EXPECT_EQ(calls.size(), first);
}

TEST_F(ClipLoopPreviewTest, OnlyThePreviewedClipSoundsAndTheRowsMutesComeBackAfter)
{
    addClip(0, 0);
    addClip(1, 0);
    state->project().rowStates[0].muted = true;
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    const auto first = calls.size();
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());
    EXPECT_EQ(count("muteRow", first), 2u) << "every row's mute is lifted";
    const auto silenced = lastBatch("updateClipTimelineBatch");
    ASSERT_EQ(silenced.size(), 2u);
    for (const auto& entry : silenced)
    {
        const auto& map = mapOf(entry);
        const auto engineId = reply::integerOr(reply::entry(map, "clip"), -1);
        EXPECT_EQ(valueAt<bool>(map, "muted"), engineId != clip(0).engineClipId);
    }
    const auto starting = methodsSince(first);
    const std::vector<std::string> order { "setTransportSeconds", "setMetronomeTransportMs", "preparePlaybackRoute", "play" };
    auto at = std::find(starting.begin(), starting.end(), order.front());
    for (const auto& method : order)
    {
        at = std::find(at, starting.end(), method);
        EXPECT_NE(at, starting.end()) << method;
    }

    const auto stopping = calls.size();
    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    // The muted row is sent its mute again, though the rows' record never saw it lifted.
    ASSERT_EQ(count("muteRow", stopping), 2u);
    bool rowZeroMuted = false;
    for (auto i = stopping; i < calls.size(); ++i)
        if (calls[i].method == "muteRow")
        {
            const auto arguments = reply::stringKeyedMap(calls[i].arguments);
            if (reply::integerOr(reply::entry(arguments, "row"), -1) == 0)
                rowZeroMuted = valueAt<bool>(arguments, "mute").value_or(false);
        }
    EXPECT_TRUE(rowZeroMuted);
    EXPECT_EQ(methodsSince(stopping).front(), "pause");
}

TEST_F(ClipLoopPreviewTest, StopReturnsToTheTransportFromBeforeTheFirstPreview)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    addClip(1, 3000, milliseconds(0), milliseconds(2000));
    auto& transport = state->fields().transport;
    state->transport().syncTransportClock(milliseconds(7250), false);
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 500)).succeeded());
    ASSERT_TRUE(finish(preview().seekClipLoopPreview(1, 3500)).succeeded()) << "another clip: a new preview";
    EXPECT_EQ(preview().previewedClip(), 1);
    EXPECT_DOUBLE_EQ(*preview().loopStart(), 3500);
    ASSERT_TRUE(finish(preview().seekClipLoopPreview(1, 4000)).succeeded());
    EXPECT_DOUBLE_EQ(*preview().loopStart(), 4000);
    EXPECT_EQ(transport.transportPosition, milliseconds(4000));

    // The loop timer jumps back to the loop start near the end.
    const auto jumps = count("setTransportSeconds");
    state->transport().syncTransportClock(milliseconds(4990), true);
    scheduler.advance(milliseconds(30));
    settle();
    EXPECT_EQ(count("setTransportSeconds"), jumps + 1);
    EXPECT_EQ(transport.transportPosition, milliseconds(4000));

    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    EXPECT_FALSE(preview().running());
    EXPECT_FALSE(transport.isPlaying);
    EXPECT_EQ(transport.transportPosition, milliseconds(7250));
    EXPECT_DOUBLE_EQ(lastSeekMs(), 7250);
    EXPECT_FALSE(state->transport().tickerRunning());
    const auto after = calls.size();
    scheduler.advance(milliseconds(100));
    settle();
    EXPECT_EQ(count("setTransportSeconds", after), 0u) << "no jump follows a stop";
}

// The last clip of a long project ends where the transport does: its loop
// goes on over that end, which stops playback only once the preview is over.
TEST_F(ClipLoopPreviewTest, APreviewOfTheLastClipLoopsOverTheTransportEnd)
{
    addClip(0, 255'000, milliseconds(0), milliseconds(1000)); // ends at 256 s, the transport end at 120 bpm
    auto& transport = state->fields().transport;
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 255'500)).succeeded());
    const auto pauses = count("pause");
    // A frame sees the clock at the end before the loop timer's next look.
    state->transport().syncTransportClock(milliseconds(256'000), true);
    testing::editorFrames().frame();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(transport.isPlaying);
    EXPECT_EQ(count("pause"), pauses);
    scheduler.advance(ClipLoopPreview::loopTimerInterval);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(transport.isPlaying);
    EXPECT_EQ(transport.transportPosition, milliseconds(255'500)) << "back at the loop start";

    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    EXPECT_FALSE(transport.isPlaying);
    EXPECT_EQ(transport.transportPosition, milliseconds(0));
}

TEST_F(ClipLoopPreviewTest, AReleaseWhileTheStartWaitsEndsThePreviewWithoutPlaying)
{
    addClip(0, 0);
    held.insert("preparePlaybackRoute");
    const auto starting = preview().startClipLoopPreview(0, 100);
    ASSERT_TRUE(runUntil([&] { return count("preparePlaybackRoute") == 1u; }));
    const auto stopping = preview().stopClipLoopPreview();
    held.clear();
    releaseHeld(success(EncodableValue(true)));
    ASSERT_TRUE(finish(starting).succeeded());
    ASSERT_TRUE(finish(stopping).succeeded());
    settle();
    EXPECT_EQ(count("play"), 0u);
    EXPECT_FALSE(state->fields().transport.isPlaying);
}

// The editor may close while a stop waits on the clips' unmuting: the stop
// ends Cancelled there and sends the rows no mutes from the closed editor.
// Fails without the mend in a normal build (the rows' recompute goes on
// through the freed editor).
TEST_F(ClipLoopPreviewTest, AStopWhoseUnmutingOutlivesTheEditorEndsThere)
{
    addClip(0, 0);
    addClip(1, 3000);
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());
    settle();
    held.insert("updateClipTimelineBatch");
    const auto stopping = preview().stopClipLoopPreview();
    ASSERT_TRUE(runUntil([&] { return heldResults.size() == 1; }));
    const auto before = calls.size();
    state.reset();
    releaseHeld(success(EncodableValue(std::int64_t { 2 })));
    ASSERT_TRUE(runUntil([&] { return stopping.isDone(); }));
    EXPECT_TRUE(stopping.outcome().wasCancelled());
    EXPECT_EQ(calls.size(), before) << ::testing::PrintToString(methodsSince(before));
}

// A press that comes while the release's stop still waits on the engine:
// the stop leaves the new preview its mutes, and the transport state to go
// back to stays the one from before the first preview.
TEST_F(ClipLoopPreviewTest, AStartWhileAStopWaitsKeepsItsMutesAndTheStateFromBefore)
{
    addClip(0, 0);
    addClip(1, 3000);
    auto& transport = state->fields().transport;
    state->transport().syncTransportClock(milliseconds(7250), false);
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());
    settle();
    held.insert("pause");
    const auto stopping = preview().stopClipLoopPreview();
    ASSERT_TRUE(runUntil([&] { return count("pause") == 1u; }));
    const auto starting = preview().startClipLoopPreview(0, 200);
    held.clear();
    releaseHeld(success(EncodableValue(true)));
    ASSERT_TRUE(finish(stopping).succeeded());
    ASSERT_TRUE(finish(starting).succeeded());
    settle();
    EXPECT_TRUE(preview().running());
    EXPECT_TRUE(transport.isPlaying);
    const auto batch = lastBatch("updateClipTimelineBatch");
    ASSERT_EQ(batch.size(), 2u);
    for (const auto& entry : batch)
    {
        const auto& map = mapOf(entry);
        const auto engineId = reply::integerOr(reply::entry(map, "clip"), -1);
        EXPECT_EQ(valueAt<bool>(map, "muted"), engineId != clip(0).engineClipId) << "clip " << engineId;
    }

    const auto last = calls.size();
    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    settle();
    EXPECT_FALSE(transport.isPlaying);
    EXPECT_EQ(count("play", last), 0u);
    EXPECT_EQ(transport.transportPosition, milliseconds(7250));
}

// A removal or an insertion while a preview runs puts another clip at its
// place: the preview keeps to its clip, at whatever place the timeline names now.
TEST_F(ClipLoopPreviewTest, APreviewKeepsToItsClipWhenTheClipListChanges)
{
    addClip(0, 0);
    addClip(0, 2000);
    addClip(1, 5000);
    ASSERT_TRUE(finish(preview().startClipLoopPreview(1, 2500)).succeeded());
    state->project().clips.erase(state->project().clips.begin());
    EXPECT_EQ(preview().previewedClip(), 0);
    const auto first = calls.size();
    ASSERT_TRUE(finish(preview().seekClipLoopPreview(0, 2600)).succeeded());
    EXPECT_EQ(count("play", first), 0u) << "a seek, not a new preview";
    EXPECT_EQ(count("updateClipTimelineBatch", first), 0u);
    EXPECT_DOUBLE_EQ(*preview().loopStart(), 2600);
    EXPECT_DOUBLE_EQ(*preview().loopEnd(), 3000);

    // The place it left names another clip now: a seek there previews that one.
    ASSERT_TRUE(finish(preview().seekClipLoopPreview(1, 5500)).succeeded());
    EXPECT_EQ(preview().previewedClip(), 1);
    EXPECT_DOUBLE_EQ(*preview().loopEnd(), 6000);
    const auto silenced = lastBatch("updateClipTimelineBatch");
    ASSERT_EQ(silenced.size(), 2u);
    for (const auto& entry : silenced)
    {
        const auto& map = mapOf(entry);
        EXPECT_EQ(valueAt<bool>(map, "muted"), reply::integerOr(reply::entry(map, "clip"), -1) != clip(1).engineClipId);
    }
    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    EXPECT_FALSE(preview().running());
}

// A clip that joins while a preview runs (an undo brings it back, a paste)
// is silenced like the clips there at its start, and unmuted at the stop.
TEST_F(ClipLoopPreviewTest, AClipThatJoinsDuringThePreviewIsSilencedUntilItsStop)
{
    state->project().rowStates[1].muted = true;
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    addClip(0, 0);
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());
    addClip(1, 0);
    const auto joined = clip(1).engineClipId;
    const auto first = calls.size();
    ASSERT_TRUE(finish(preview().muteJoinedClips()).succeeded());
    EXPECT_EQ(count("play", first) + count("setTransportSeconds", first), 0u) << "the audition plays on where it is";
    EXPECT_EQ(count("muteRow", first), 2u) << "the joined clip's row is lifted like the others";
    const auto silenced = lastBatch("updateClipTimelineBatch");
    ASSERT_EQ(silenced.size(), 2u);
    for (const auto& entry : silenced)
    {
        const auto& map = mapOf(entry);
        EXPECT_EQ(valueAt<bool>(map, "muted"), reply::integerOr(reply::entry(map, "clip"), -1) == joined);
    }

    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    const auto restored = lastBatch("updateClipTimelineBatch");
    ASSERT_EQ(restored.size(), 2u);
    for (const auto& entry : restored)
        EXPECT_EQ(valueAt<bool>(mapOf(entry), "muted"), false);
    // After the stop, and for a preview whose clip went, nothing is sent.
    for (const bool clipGone : { false, true })
    {
        SCOPED_TRACE(clipGone);
        if (clipGone)
        {
            ASSERT_TRUE(finish(preview().startClipLoopPreview(1, 100)).succeeded());
            state->project().clips.pop_back();
        }
        const auto after = calls.size();
        ASSERT_TRUE(finish(preview().muteJoinedClips()).succeeded());
        EXPECT_EQ(calls.size(), after);
    }
}

// A clip joining during the preview, by an admission or an undo, is silenced
// before its add is done, not at the timeline's next build; a clip joining
// with no preview running is left as it is.
TEST_F(ClipLoopPreviewTest, AClipThatJoinsDuringThePreviewIsSilencedAsItJoins)
{
    // Each clip a clip batch since the first call silenced or let sound.
    const auto clipMutesSince = [this](std::size_t first) {
        std::map<std::int64_t, std::vector<bool>> mutes;
        for (auto i = first; i < calls.size(); ++i)
            if (calls[i].method == "updateClipTimelineBatch")
                for (const auto& entry : testing::clipBatchRecords(calls[i].arguments))
                    if (const auto muted = valueAt<bool>(mapOf(entry), "muted"))
                        mutes[reply::integerOr(reply::entry(mapOf(entry), "clip"), -1)].push_back(*muted);
        return mutes;
    };
    const struct
    {
        const char* name;
        bool previewing;
        bool byUndo;
    } cases[] = { { "an admission", true, false }, { "an undo", true, true }, { "no preview", false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        state->project().clips.clear();
        addClip(0, 0);
        if (c.byUndo)
        {
            addClip(1, 0);
            ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 1 })).succeeded());
        }
        if (c.previewing)
            ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());
        const auto previewedId = clip(0).engineClipId;
        const auto first = calls.size();
        if (c.byUndo)
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        else
            addClip(1, 0);
        ASSERT_EQ(state->project().clips.size(), 2u);
        const auto mutes = clipMutesSince(first);
        const auto joined = mutes.find(clip(1).engineClipId);
        if (c.previewing)
        {
            ASSERT_NE(joined, mutes.end());
            EXPECT_EQ(joined->second, std::vector<bool> { true });
        }
        else
            EXPECT_EQ(joined, mutes.end());
        EXPECT_FALSE(mutes.contains(previewedId)) << "the previewed clip is left sounding";
        ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    }
}

// An undo that brings back a soloed row during a preview joins no clip: the
// rows' solo must still leave the previewed clip's row heard until the stop,
// which applies the solo again.
TEST_F(ClipLoopPreviewTest, ASoloedRowBroughtBackDuringThePreviewLeavesThePreviewedClipHeard)
{
    addClip(0, 0);
    state->project().rowStates[1].soloed = true;
    ASSERT_TRUE(finish(Access::recomputeAudibleState(*state)).succeeded());
    answers["removeRow"] = success(EncodableValue(true));
    answers["insertRowBelow"] = success(reply::wireInteger(2));
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 1)).succeeded());
    ASSERT_EQ(state->project().rows.size(), 1u);
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());

    const auto rowZeroMutes = [this](std::size_t first) {
        std::vector<bool> mutes;
        for (auto i = first; i < calls.size(); ++i)
            if (calls[i].method == "muteRow")
            {
                const auto arguments = reply::stringKeyedMap(calls[i].arguments);
                if (reply::integerOr(reply::entry(arguments, "row"), -1) == 0)
                    mutes.push_back(valueAt<bool>(arguments, "mute").value_or(false));
            }
        return mutes;
    };
    const auto undoing = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->project().rows.size(), 2u);
    ASSERT_TRUE(state->project().rowStates[1].soloed);
    EXPECT_EQ(rowZeroMutes(undoing), std::vector<bool> {}) << "the previewed clip's row stays lifted";

    const auto stopping = calls.size();
    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    EXPECT_EQ(rowZeroMutes(stopping), std::vector<bool> { true }) << "the solo silences it again after the stop";
}

// The same for a group: another group's solo coming back with an undo during
// the preview, or its rows sent again after a grouped row's deletion, must
// leave every group's bus lifted until the stop, which sends the solo again.
TEST_F(ClipLoopPreviewTest, AnotherGroupsSoloDuringThePreviewLeavesThePreviewedClipHeard)
{
    const std::vector<TimelineRow> rows { testRow(1, "a"), testRow(2, "a"), testRow(3, "b"), testRow(4, "b"),
                                          testRow(5, "b") };
    Access::seedMissingTrackGroupsFromRows(*state, rows);
    useRows(rows);
    addClip(0, 0);
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 2, true)).succeeded());
    ASSERT_TRUE(finish(Access::setRowSoloedFromUi(*state, 2, false)).succeeded());
    ASSERT_TRUE(finish(preview().startClipLoopPreview(0, 100)).succeeded());

    // Each group flag sent since the first call, by group.
    const auto groupFlagsSent = [this](std::size_t first) {
        std::vector<std::tuple<std::string, bool, bool>> sent;
        const auto note = [&sent](const EncodableMap& group, std::string_view idKey) {
            sent.emplace_back(valueAt<std::string>(group, idKey).value_or(std::string()),
                              valueAt<bool>(group, "muted").value_or(false), valueAt<bool>(group, "soloed").value_or(false));
        };
        for (auto i = first; i < calls.size(); ++i)
            if (calls[i].method == "setTrackGroupMixState")
                note(reply::stringKeyedMap(calls[i].arguments), "groupId");
            else if (calls[i].method == "configureTrackGroups")
            {
                const auto arguments = reply::stringKeyedMap(calls[i].arguments);
                if (const auto* groups = reply::entry(arguments, "groups").getIf<EncodableList>())
                    for (const auto& group : *groups)
                        note(reply::stringKeyedMap(group), "id");
            }
        return sent;
    };
    const auto anyFlagOn = [](const std::vector<std::tuple<std::string, bool, bool>>& sent) {
        return std::any_of(sent.begin(), sent.end(), [](const auto& group) { return std::get<1>(group) || std::get<2>(group); });
    };
    const auto during = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->project().trackGroups.size(), 2u);
    ASSERT_TRUE(state->project().trackGroups[1].soloed);
    answers["removeRow"] = success(EncodableValue(true));
    ASSERT_TRUE(finish(Access::deleteRowWithUndo(*state, 4)).succeeded());
    ASSERT_EQ(state->project().rows.size(), 4u);
    ASSERT_EQ(count("configureTrackGroups", during), 1u);
    const auto sentDuring = groupFlagsSent(during);
    EXPECT_FALSE(sentDuring.empty());
    EXPECT_FALSE(anyFlagOn(sentDuring)) << "every group's bus stays lifted";

    const auto stopping = calls.size();
    ASSERT_TRUE(finish(preview().stopClipLoopPreview()).succeeded());
    const auto sentAtStop = groupFlagsSent(stopping);
    EXPECT_NE(std::find(sentAtStop.begin(), sentAtStop.end(), std::make_tuple(std::string("b"), false, true)),
              sentAtStop.end())
        << "the solo is sent again after the stop";
}

// A start waits for the sample audition to stop before it silences the other
// clips: a clip removed meanwhile moves the previewed one, which is still the
// one left sounding.
TEST_F(ClipLoopPreviewTest, AStartWhoseClipMovesWhileTheSampleAuditionStopsSilencesTheOthers)
{
    auto services = testing::editorServiceDoubles();
    const auto player = std::make_shared<testing::ScriptedPreviewPlayer>();
    services.previewPlayer = player;
    state = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
    useRows({ testRow(1), testRow(2) });
    addClip(0, 0);
    addClip(0, 2000);
    addClip(1, 5000);
    const auto previewed = state->project().clips[1];
    player->holdStops = true;
    const auto starting = preview().startClipLoopPreview(1, 2500);
    ASSERT_TRUE(runUntil([&] { return player->heldStops.size() == 1; }));
    state->project().clips.erase(state->project().clips.begin());
    player->heldStops.front().complete();
    ASSERT_TRUE(finish(starting).succeeded());
    const auto batch = lastBatch("updateClipTimelineBatch");
    ASSERT_EQ(batch.size(), 2u);
    for (const auto& entry : batch)
    {
        const auto& map = mapOf(entry);
        EXPECT_EQ(valueAt<bool>(map, "muted"), reply::integerOr(reply::entry(map, "clip"), -1) != previewed->engineClipId);
    }
}

} // namespace
} // namespace tramelo
