#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/frame/editor_chrome.h"
#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/timeline/audio_editor_timeline_description.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "embedding/async/error_hook.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/back_to_back_captures.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_fixture.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/app/screens/audio_editor/export/mix_render_fixture.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/temporary_folder.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"
#include "tramelo_engine/reply_values.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/support/clip_batch_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <fstream>
#include <future>
#include <map>
#include <mutex>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;
using std::chrono::milliseconds;
using testing::ScriptedUndoAction;
using testing::testRow;

using EditorClipsTest = testing::EditorClipsFixture;

TEST_F(EditorClipsTest, AddingAClipLoadsItUnderAFreshEngineIdAndIndexesIt)
{
    addClip(1, 500, milliseconds(10), milliseconds(1010));
    ASSERT_EQ(state->project().clips.size(), 1u);
    const auto& clip = *state->project().clips[0];
    EXPECT_EQ(clip.engineClipId, 0);
    EXPECT_EQ(clip.rowId, 2);
    EXPECT_EQ(clip.sourceLength, milliseconds(4000));
    EXPECT_FALSE(clip.clipId.empty());
    EXPECT_EQ(state->project().projectDuration, milliseconds(1500));
    EXPECT_TRUE(state->fields().clips.reservedEngineClipIds.empty());
    const auto methods = methodsSince(0);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "loadClipDetailed"), 1);
    EXPECT_EQ(methods.back(), "updateClipFadesBatch");

    // A refused load leaves no clip and hands the id out again.
    answers["loadClipDetailed"] = success(EncodableValue(2));
    addClip(0, 0);
    EXPECT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->fields().clips.freeEngineClipIds, (std::set<std::int64_t> { 1 }));
}

TEST_F(EditorClipsTest, DeletingRepeatedAndInvalidIndicesDeletesOneClipInOneStep)
{
    for (int i = 0; i < 5; ++i)
        addClip(i % 2, i * 1000.0);
    auto& deleted = *state->project().clips[2];
    deleted.isReversed = true;
    deleted.recordingLatencyMs = 12.5;
    deleted.alignmentOffsetMs = -3.0;
    deleted.audioEnhancementPreset = "voice";
    const auto kept = deleted;
    const auto before = clipIds();
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 2, 2, 7, -1 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete audio clip");
    EXPECT_EQ(state->undoManager().undoDepth(), 1);
    auto expected = before;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(clipIds(), expected);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    const auto& restored = *state->project().clips[2];
    EXPECT_EQ(restored.engineClipId, 2) << "the freed id comes back first";
    EXPECT_TRUE(restored.isReversed);
    EXPECT_EQ(restored.recordingLatencyMs, kept.recordingLatencyMs);
    EXPECT_EQ(restored.alignmentOffsetMs, kept.alignmentOffsetMs);
    EXPECT_EQ(restored.audioEnhancementPreset, kept.audioEnhancementPreset);
}

// An undone deletion brings its clip back as a new object under whatever
// engine id is free: the redo still finds that clip, and no other.
TEST_F(EditorClipsTest, ARedoneDeletionRemovesTheClipItBroughtBackWhateverEngineIdItGot)
{
    addClip(0, 0);
    addClip(0, 2000);
    const auto a = state->project().clips[0]->clipId, b = state->project().clips[1]->clipId;
    ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 0)).succeeded());
    ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 0)).succeeded());
    ASSERT_TRUE(clipIds().empty());

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(clipIds(), (std::vector<std::string> { b }));
    EXPECT_EQ(state->project().clips[0]->engineClipId, 0) << "B is back under the id A left";
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_TRUE(clipIds().empty()) << "the redo deleted B again";

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(clipIds(), (std::vector<std::string> { a, b }));
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(clipIds(), (std::vector<std::string> { b })) << "redoing A's deletion deletes A, not the clip under its old engine id";
}

// A clip the engine will not load again is not back: the undo says so, and
// names the file when the file is what went missing.
TEST_F(EditorClipsTest, AnUndoneDeletionWhoseClipCannotComeBackFails)
{
    testing::TemporaryFolder folder;
    struct Case
    {
        const char* what;
        bool fileRemoved;
        std::string failure;
    };
    for (const auto& c : { Case { "refused", false, "clip_restore_failed" },
                           Case { "file gone", true, "Missing audio file for undo history: 드럼 loop.wav" } })
    {
        SCOPED_TRACE(c.what);
        const auto file = folder.path() / "드럼 loop.wav";
        std::ofstream(file) << "RIFF";
        answers["loadClipDetailed"] = success(EncodableValue(0));
        addClip(0, 0, milliseconds(0), milliseconds(1000), file);
        ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 0)).succeeded());
        if (c.fileRemoved)
            std::filesystem::remove(file);
        answers["loadClipDetailed"] = success(EncodableValue(2));
        const auto undone = finish(state->undoManager().undo());
        ASSERT_FALSE(undone.succeeded());
        EXPECT_EQ(async::describeError(undone.error()), c.failure);
        EXPECT_TRUE(clipIds().empty());
    }
}

TEST_F(EditorClipsTest, DeletingTwoClipsIsOneStepUndoneInsideOneBatch)
{
    for (int i = 0; i < 5; ++i)
        addClip(i < 3 ? 0 : 1, i * 1000.0);   // clips 1 and 3 on different rows
    const auto before = clipIds();
    answers["unloadClips"] = success(EncodableValue(2));
    auto first = calls.size();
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
    EXPECT_EQ(std::count(begin, end, "loadClipDetailed"), 2) << "both restored inside the batch";
    // Afterwards the fades of both rows (row ids 1 and 2) are sent again.
    std::set<std::int64_t> fadeClips;
    for (auto i = first + static_cast<std::size_t>(end - methods.begin()); i < calls.size(); ++i)
        if (calls[i].method == "updateClipFadesBatch")
        {
            for (const auto& update : testing::clipBatchRecords(calls[i].arguments))
                fadeClips.insert(reply::integerOr(reply::entry(reply::stringKeyedMap(update), "clip"), -1));
        }
    EXPECT_EQ(fadeClips.size(), 5u);
}

// The fades the engine holds follow every edit and its undo and redo: two
// clips overlapping by 200 ms crossfade, and an edit that parts them sends
// both clips without fades, whichever of the two it touched.
TEST_F(EditorClipsTest, TheEngineFadesFollowEachEditItsUndoAndItsRedo)
{
    using Fades = std::map<std::int64_t, std::pair<long, long>>;   // engine id -> fade in, fade out (ms)
    const auto heldFades = [this] {
        settle();
        Fades held;
        for (const auto& call : calls)
            if (call.method == "updateClipFadesBatch")
                for (const auto& update : testing::clipBatchRecords(call.arguments))
                {
                    const auto entry = reply::stringKeyedMap(update);
                    held[reply::integerOr(reply::entry(entry, "clip"), -1)]
                        = { std::lround(reply::realOr(reply::entry(entry, "fadeInSec"), -1.0) * 1000.0),
                            std::lround(reply::realOr(reply::entry(entry, "fadeOutSec"), -1.0) * 1000.0) };
                }
        return held;
    };
    const Fades crossfading { { 0, { 0, 200 } }, { 1, { 200, 0 } } };
    const Fades parted { { 0, { 0, 0 } }, { 1, { 0, 0 } } };
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> edit;
    };
    const Case cases[] = {
        { "the first clip trimmed short of the second", [&] { return Access::commitTimelineClipTrim(*state, 0, 0.0, 700.0); } },
        { "the second clip's start trimmed past the first",
          [&] { return state->clips().commitTimelineClipTrim(1, 300.0, 1000.0, 0.0, 1000.0, 800.0, 1100.0); } },
        { "the second clip moved later", [&] { return state->clips().handleMoveClips({ { 1, 1200.0, 0 } }); } },
        { "the second clip moved to the other row", [&] { return state->clips().handleMoveClips({ { 1, 800.0, 1 } }); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addClip(0, 0);
        addClip(0, 800);
        ASSERT_EQ(heldFades(), crossfading);
        ASSERT_TRUE(finish(c.edit()).succeeded());
        EXPECT_EQ(heldFades(), parted);
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(heldFades(), crossfading);
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(heldFades(), parted);
    }
}

// A capture (a deletion of several rows) refuses steps from outside it. A
// trim let go meanwhile is recorded once the capture ends, on its clip
// wherever the capture left it; one whose clip the capture took records
// nothing.
TEST_F(EditorClipsTest, ATrimLetGoDuringACaptureIsRecordedOnceTheCaptureEnds)
{
    struct Case
    {
        const char* name;
        std::optional<std::size_t> taken; // the clip the capture deletes
        int steps;
        bool anotherCapture = false; // begun as soon as the first ends
        int laterCaptures = 0; // one after another, each `turnsBetween` turns after the last ends
        int turnsBetween = 0;
    };
    const Case cases[] = {
        { "its clip left where it was", std::nullopt, 1 },
        { "the clip before it taken", 0, 1 },
        { "its own clip taken", 1, 0 },
        { "captures back to back", 0, 1, true },
        { "another capture begun a turn after it ends", 0, 1, false, 1, 1 },
        { "two more, each a turn after the one before", 0, 1, false, 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        addClip(0, 0);
        addClip(1, 0);
        auto& clips = state->project().clips;
        const auto trimmedId = clips[1]->clipId;
        async::Completer<> bodyEnds;
        const auto capture = state->undoManager().captureActions([&] { return bodyEnds.task(); });
        const auto trimming = Access::commitTimelineClipTrim(*state, 1, 0.0, 700.0);
        ASSERT_TRUE(settle());
        EXPECT_FALSE(trimming.isDone());
        if (c.taken.has_value())
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*c.taken));

        // The trim looks for its clip a turn later than other gestures: the
        // second capture lasts until the test ends it.
        async::Completer<> secondBodyEnds;
        std::optional<async::Task<>> second;
        if (c.anotherCapture)
            second = testing::captureOnceEnded(capture, state->undoManager(), secondBodyEnds.task());
        if (c.laterCaptures > 0)
            second = testing::capturesOnceEnded(capture, state->undoManager(), c.laterCaptures, c.turnsBetween);
        bodyEnds.complete();
        ASSERT_TRUE(finish(capture).succeeded());
        ASSERT_TRUE(settle());
        secondBodyEnds.complete();
        if (second)
            ASSERT_TRUE(finish(*second).succeeded());
        ASSERT_TRUE(finish(trimming).succeeded());
        ASSERT_TRUE(settle());
        EXPECT_EQ(state->undoManager().undoDepth(), c.steps);
        for (const auto& clip : clips)
            EXPECT_EQ(clip->trimEndRequested == milliseconds(700), clip->clipId == trimmedId) << clip->clipId;
    }
}

// A stretch drag let go or a clip dropped during a capture from outside is
// recorded once the capture ends, on its clip wherever the capture left it
// and a drop on the row it was dropped onto; a clip the capture deleted
// records nothing (its live stretch leaves with it). Another capture begun
// while it looks for its clip holds it back again.
TEST_F(EditorClipsTest, AStretchOrAMoveLetGoDuringACaptureIsRecordedOnceTheCaptureEnds)
{
    struct Case
    {
        const char* name;
        bool stretch; // else a move
        std::optional<std::size_t> taken; // the clip the capture deletes
        std::optional<std::int64_t> removedRow; // the row the capture deletes
        std::int64_t dropRow;
        int steps;
        bool laterCapture = false; // begun a turn after the first ends
    };
    const Case cases[] = {
        { "a stretch, its clip left where it was", true, std::nullopt, std::nullopt, 1, 1 },
        { "a stretch, the clip before it taken", true, 0, std::nullopt, 1, 1 },
        { "a stretch, its own clip taken", true, 1, std::nullopt, 1, 0 },
        { "a move, its clip left where it was", false, std::nullopt, std::nullopt, 1, 1 },
        { "a move, the clip before it taken", false, 0, std::nullopt, 1, 1 },
        { "a move, its own clip taken", false, 1, std::nullopt, 1, 0 },
        { "a move onto the third row, a row above it taken", false, std::nullopt, 0, 2, 1 },
        { "a stretch, another capture begun a turn after", true, std::nullopt, std::nullopt, 1, 1, true },
        { "a move, another capture begun a turn after", false, std::nullopt, std::nullopt, 1, 1, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_TRUE(finish(Access::applyRowsToEditorState(*state, testing::testRows(4), false, true)).succeeded());
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
        answers["removeRow"] = success(EncodableValue(true));
        addClip(0, 0, milliseconds(0), milliseconds(1000));
        addClip(1, 0, milliseconds(0), milliseconds(1000));
        auto& clips = state->project().clips;
        const auto gestureClip = clips[1];
        const auto before = *gestureClip;
        const auto dropRowId = state->project().rows[static_cast<std::size_t>(c.dropRow)].rowId;
        auto callbacks = state->timelineCallbacks();
        async::Completer<> bodyEnds;
        const auto capture = state->undoManager().captureActions([&] { return bodyEnds.task(); });
        std::optional<async::Task<>> letGo;
        if (c.stretch)
        {
            callbacks.onStretchClipResize(1, 2000.0, std::nullopt);
            letGo = callbacks.onStretchClipResizeCommitted(1);
        }
        else
        {
            letGo = callbacks.onMoveClip(1, 3000.0, c.dropRow);
        }
        ASSERT_TRUE(settle());
        EXPECT_FALSE(letGo->isDone());
        if (c.taken.has_value())
            clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(*c.taken));
        if (c.removedRow.has_value())
            ASSERT_TRUE(valueOf(Access::deleteRow(*state, *c.removedRow)));

        std::optional<async::Task<>> later;
        if (c.laterCapture)
            later = testing::capturesOnceEnded(capture, state->undoManager(), 1, 1);
        bodyEnds.complete();
        ASSERT_TRUE(finish(capture).succeeded());
        if (later)
            ASSERT_TRUE(finish(*later).succeeded());
        // Each row goes on failing on its own: one kind's fault hides no other's.
        const auto& ended = finish(*letGo);
        EXPECT_TRUE(ended.succeeded()) << async::describeError(ended.error());
        EXPECT_EQ(state->undoManager().undoDepth(), c.steps);
        if (! ended.succeeded() || state->undoManager().undoDepth() != c.steps || c.steps == 0)
            continue;
        const auto rowIdOfClip = [this](const AudioTrack& clip) {
            return state->project().rows[static_cast<std::size_t>(clip.rowIndex)].rowId;
        };
        if (c.stretch)
        {
            EXPECT_TRUE(gestureClip->stretchToProjectTempo);
        }
        else
        {
            EXPECT_DOUBLE_EQ(gestureClip->offset, 3.0);
            EXPECT_EQ(rowIdOfClip(*gestureClip), dropRowId);
            EXPECT_EQ(gestureClip->rowId, dropRowId);
        }
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(gestureClip->stretchToProjectTempo, before.stretchToProjectTempo);
        EXPECT_DOUBLE_EQ(gestureClip->offset, before.offset);
        EXPECT_EQ(rowIdOfClip(*gestureClip), before.rowId);
        EXPECT_EQ(gestureClip->rowId, before.rowId);
    }
}

// An edit still waiting on the engine is the newest step: an undo pressed
// meanwhile takes it back, and an edit made while an undo waits comes after
// that undo, so the redo it empties stays empty.
TEST_F(EditorClipsTest, AnUndoAndAnEditOverlappingOnTheEngineEndAsIfOneRanAfterTheOther)
{
    struct Case
    {
        const char* name;
        bool undoHeld;   // else the deletion is held and the undo pressed meanwhile
        bool canRedo;
    };
    const Case cases[] = {
        { "undo pressed while a deletion waits", false, true },
        { "move made while an undo waits", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
        addClip(0, 0);
        addClip(1, 0);
        const auto a = state->project().clips[0];
        const auto b = state->project().clips[1]->clipId;
        const auto moveA = [this] { return state->clips().handleMoveClips({ { 0, 3000, 0 } }); };
        const auto deleteB = [this] { return Access::handleDeleteClips(*state, { 1 }); };
        const auto pressUndo = [this] { return state->objects().undoCommands->performEditorUndo(); };
        if (c.undoHeld)
            ASSERT_TRUE(finish(deleteB()).succeeded());
        else
            ASSERT_TRUE(finish(moveA()).succeeded());

        const char* heldMethod = c.undoHeld ? "loadClipDetailed" : "unloadClips";
        held.insert(heldMethod);
        auto first = c.undoHeld ? pressUndo() : deleteB();
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        auto second = c.undoHeld ? moveA() : pressUndo();
        ASSERT_TRUE(settle());
        held.clear();
        releaseHeld(answerFor(heldMethod));
        ASSERT_TRUE(finish(first).succeeded());
        ASSERT_TRUE(finish(second).succeeded());

        const auto& clips = state->project().clips;
        EXPECT_NE(clipIndexForPersistentId(clips, b), -1) << "the deletion is undone";
        EXPECT_DOUBLE_EQ(a->offset, 3.0) << "the move stays";
        EXPECT_EQ(state->undoManager().undoDepth(), 1);
        EXPECT_EQ(state->undoManager().canRedo(), c.canRedo);
    }
}

// A step still in its engine calls (its first run, its undo or its redo) is
// waited for by an Undo or a Redo pressed meanwhile: the press acts on the
// history once the step has ended, the engine holds exactly the clips the
// project lists, and the step stays on a stack, naming its file.
TEST_F(EditorClipsTest, AnUndoOrRedoPressedWhileAClipStepIsInItsEngineCallsWaitsForIt)
{
    struct Edit
    {
        const char* name;
        const char* step;
        std::size_t clipsAdded;
        std::function<async::Task<>(AudioEditorScreenState2&)> start;
    };
    const auto ended = [](async::Task<bool> task) -> async::Task<> { co_await task; };
    const Edit edits[] = {
        { "a copied clip pasted", "Paste audio clip", 1,
          [ended](AudioEditorScreenState2& s) { s.clips().handleCopyClip(0); return ended(s.clips().handlePasteClipAt(1, 2000)); } },
        { "two copied clips pasted", "Paste clips", 2,
          [ended](AudioEditorScreenState2& s) { s.clips().handleCopyClips({ 0, 1 }); return ended(s.clips().handlePasteClipAt(0, 3000)); } },
        { "a clip duplicated", "Paste audio clip", 1,
          [ended](AudioEditorScreenState2& s) { return ended(s.clips().handleStepDuplicateClips({ 0 }, 2000)); } },
        { "a clip cut", "Cut clip", 1, [](AudioEditorScreenState2& s) { return Access::handleCutClipAt(s, 0, 500); } },
    };
    const auto pressUndo = [this] { return state->objects().undoCommands->performEditorUndo(); };
    const auto pressRedo = [this] { return state->objects().undoCommands->performEditorRedo(); };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        TearDown();
        calls.clear();
        SetUp();
        addClip(0, 0);
        addClip(1, 0);
        const auto before = state->project().clips.size();
        const auto expectTheStepOn = [&](bool undone) {
            auto& manager = state->undoManager();
            EXPECT_EQ(state->project().clips.size(), undone ? before : before + edit.clipsAdded);
            EXPECT_EQ(engineLoadedClipIds(), projectEngineClipIds()) << "the engine holds the clips the project lists";
            const auto stack = undone ? manager.redoHistoryNewestFirst() : manager.undoHistoryNewestFirst();
            ASSERT_EQ(stack.size(), 1u);
            EXPECT_EQ(stack[0].description, edit.step);
            EXPECT_EQ(undone ? manager.undoDepth() : manager.redoDepth(), 0);
            EXPECT_TRUE(manager.restorableAudioFileNames().contains("clip.wav"));
        };

        {
            SCOPED_TRACE("undo pressed while the edit loads");
            overlapOnHeldCall("loadClipDetailed", [&] { return edit.start(*state); }, pressUndo);
            expectTheStepOn(true);
        }
        {
            SCOPED_TRACE("undo pressed while its redo loads");
            overlapOnHeldCall("loadClipDetailed", pressRedo, pressUndo);
            expectTheStepOn(true);
        }
        ASSERT_TRUE(finish(pressRedo()).succeeded());
        {
            SCOPED_TRACE("redo pressed while its undo unloads");
            overlapOnHeldCall("unloadClips", pressUndo, pressRedo);
            expectTheStepOn(false);
        }
    }
}

TEST_F(EditorClipsTest, CuttingAtTheMidpointSplitsTheSource)
{
    addClip(0, 0, milliseconds(10), milliseconds(2010));
    for (const double edge : { 0.5, 49.0, 1951.0 })
    {
        ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, edge)).succeeded());
        EXPECT_EQ(state->undoManager().undoDepth(), 0) << edge;
    }
    ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, 1000)).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Cut clip");
    ASSERT_EQ(state->project().clips.size(), 2u);
    const auto& left = *state->project().clips[0];
    const auto& right = *state->project().clips[1];
    EXPECT_EQ(left.trimStartRequested, milliseconds(10));
    EXPECT_EQ(left.trimEndRequested, milliseconds(1010));
    EXPECT_EQ(right.trimStartRequested, milliseconds(1010));
    EXPECT_EQ(right.trimEndRequested, milliseconds(2010));
    EXPECT_DOUBLE_EQ(right.offset, 1.0);
    EXPECT_NE(right.clipId, left.clipId);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips[0]->trimEndRequested, milliseconds(2010));
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    EXPECT_EQ(state->project().clips.size(), 2u);
}

// A cut between whole milliseconds (a grid line at 128 bpm, say) splits the
// source at a whole millisecond: the right part starts where the left one
// ends, without a gap or an overlap, and each sound stays where it was heard.
TEST_F(EditorClipsTest, ACutBetweenWholeMillisecondsLeavesNoGapAndMovesNoSound)
{
    for (const bool reversed : { false, true })
    {
        SCOPED_TRACE(reversed ? "reversed" : "forward");
        state->project().clips.clear();
        addClip(0, 1000.25, milliseconds(0), milliseconds(2000));
        state->project().clips[0]->isReversed = reversed;
        ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, 2406.5)).succeeded());
        ASSERT_EQ(state->project().clips.size(), 2u);
        const auto& left = *state->project().clips[0];
        const auto& right = *state->project().clips[1];
        const auto lengthMs = [](const AudioTrack& c) { return static_cast<double>((c.trimEndRequested - c.trimStartRequested).count()) / 1000.0; };
        EXPECT_DOUBLE_EQ(left.offset * 1000.0 + lengthMs(left), right.offset * 1000.0);
        // Forward, source s is heard at 1000.25 + s; reversed, at 1000.25 + 2000 - s.
        const double cutSourceMs = static_cast<double>((reversed ? right.trimEndRequested : right.trimStartRequested).count()) / 1000.0;
        EXPECT_DOUBLE_EQ(right.offset * 1000.0, 1000.25 + (reversed ? 2000.0 - cutSourceMs : cutSourceMs));
    }
}

// A pasted copy plays its source's file with its sound settings and
// automation, under its own id, with the default crossfade, latency,
// alignment and enhancement; it shows the source's waveform without a decode.
TEST_F(EditorClipsTest, APasteKeepsTheSoundButNotTheCrossfadeAndSharesTheWaveform)
{
    int decodes = 0;
    Access::waveforms(*state).replaceDecodersForTesting(
        [&decodes](const std::string&, int, double) {
            ++decodes;
            return ClipWaveformExtractor::Peaks(std::vector<double> { 0.25, 1.0 });
        },
        {});
    addClip(0, 0, milliseconds(0), milliseconds(1000));
    const auto source = state->project().clips[0];
    source->gain = 1.25;
    source->pitchSemitones = 3.0;
    source->volumeAutomation = { { 0.0, 0.2 }, { 0.5, 0.9 } };
    source->crossfade = 0.25;
    source->recordingLatencyMs = 12.0;
    source->alignmentOffsetMs = 7.0;
    source->audioEnhancementPreset = "voice";
    ASSERT_TRUE(finish(Access::waveforms(*state).startWaveformExtraction(source)).succeeded());
    ASSERT_EQ(decodes, 1);

    const auto before = calls.size();
    auto paste = state->clips().buildPasteAction(source, 1, 2000.0, milliseconds(0), milliseconds(1000), std::nullopt);
    ASSERT_TRUE(finish(state->undoManager().execute(paste)).succeeded());
    ASSERT_EQ(state->project().clips.size(), 2u);
    const auto& copy = *state->project().clips[1];
    EXPECT_EQ(copy.file, source->file);
    EXPECT_NE(copy.clipId, source->clipId);
    EXPECT_DOUBLE_EQ(copy.gain, 1.25);
    EXPECT_DOUBLE_EQ(copy.pitchSemitones, 3.0);
    EXPECT_EQ(copy.volumeAutomation, source->volumeAutomation);
    const AudioTrack defaults;
    EXPECT_DOUBLE_EQ(copy.crossfade, defaults.crossfade);
    EXPECT_DOUBLE_EQ(copy.recordingLatencyMs, 0.0);
    EXPECT_DOUBLE_EQ(copy.alignmentOffsetMs, 0.0);
    EXPECT_EQ(copy.audioEnhancementPreset, "");
    EXPECT_EQ(copy.sourceLength, source->sourceLength);
    const auto methods = methodsSince(before);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "getTrackDuration"), 0) << "the source's length is known";
    const auto* shared = Access::waveforms(*state).waveformOf(copy);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->values(), (std::vector<double> { 0.25, 1.0 }));
    EXPECT_EQ(decodes, 1);

    // No engine clip id left: the paste's own notice, nothing loaded.
    state->fields().clips.freeEngineClipIds.clear();
    state->fields().clips.nextEngineClipId = ClipOperationIndex::maxEngineClipId + 1;
    state->notices().beginAssistantNoticeCapture(true);
    const auto loadsBefore = calls.size();
    auto refused = state->clips().buildPasteAction(source, 1, 4000.0, milliseconds(0), milliseconds(1000), std::nullopt);
    ASSERT_TRUE(finish(state->undoManager().execute(refused)).succeeded());
    EXPECT_EQ(state->notices().endAssistantNoticeCapture(),
              (std::vector<std::string> { "This device could not add another clip right now. Nothing was changed." }));
    const auto refusedMethods = methodsSince(loadsBefore);
    EXPECT_EQ(std::count(refusedMethods.begin(), refusedMethods.end(), "loadClipDetailed"), 0);
    EXPECT_EQ(state->project().clips.size(), 2u);
}

// A library sample inserted for a loop request follows the tempo: the
// request's smallest tempo, else the detected one, clamped; anything else
// leaves the clip as it was inserted.
TEST_F(EditorClipsTest, ALoopRequestMakesTheInsertedClipFollowTheTempo)
{
    addClip(0, 0);
    const auto clip = state->project().clips[0];
    struct Case
    {
        const char* request;
        std::optional<double> detected;
        std::optional<double> followsAt;
    };
    const Case cases[] = {
        { "add a 128 bpm drum loop, or 90", 150.0, 90.0 },
        { "a drum loop please", 1000.0, 999.0 },
        { "a drum loop please", std::nullopt, std::nullopt },
        { "a drum loop please", std::numeric_limits<double>::quiet_NaN(), std::nullopt },
        { "a kick loop at 128", 150.0, std::nullopt }, // the kick comes first
    };
    for (const auto& [request, detected, followsAt] : cases)
    {
        SCOPED_TRACE(request);
        clip->sourceTempoBpm = 0.0;
        clip->stretchToProjectTempo = false;
        clip->tempoStretchPreservePitch = false;
        state->project().tempoStretchEnabled = false;
        EditorClips::Services services { [] {}, [] { return true; }, [] { return true; }, [] { return std::int64_t { 0 }; },
                                         [] { return std::filesystem::path("project"); }, [](ProjectLoadIssue) {},
                                         [](bool) {}, [] { return async::Task<>::completed(); },
                                         [](std::string) { return async::Task<bool>::completed(true); },
                                         SampleDurationCache::toolProbe(),
                                         [](std::function<void()> change) { change(); }, [] {},
                                         [detected](EditorClip) { return async::Task<std::optional<double>>::completed(detected); } };
        services.audioImport.captureException = [](std::exception_ptr) {};
        services.audioImport.previewPlayer = std::make_shared<testing::ScriptedPreviewPlayer>();
        services.audioImport.filePicker = std::make_shared<testing::ScriptedFilePicker>();
        services.audioImport.onboardingActive = [] { return false; };
        services.audioImport.revealTimelineRow = [](std::int64_t) {};
        services.loopPreview.syncTransportClock = [](std::chrono::microseconds, bool) {};
        services.loopPreview.startTransportTicker = [] {};
        services.loopPreview.stopTransportTicker = [] {};
        services.loopPreview.syncMeterPollingForVisibility = [] {};
        services.loopPreview.stopMeterPollingWithDecay = [] {};
        services.loopPreview.rejectStartWhileRendering = [] { return false; };
        services.renderProjectMix = [](std::function<async::Task<std::string>()> render) { return render(); };
        auto area = Access::makeArea<EditorClips>(*state, std::move(services));
        ASSERT_TRUE(finish(area->autoConfigureInsertedLibraryClip(clip, request, false)).succeeded());
        EXPECT_EQ(clip->stretchToProjectTempo, followsAt.has_value());
        EXPECT_EQ(state->project().tempoStretchEnabled, followsAt.has_value());
        if (followsAt.has_value())
        {
            EXPECT_DOUBLE_EQ(clip->sourceTempoBpm, *followsAt);
            EXPECT_TRUE(clip->tempoStretchPreservePitch);
        }
    }
    // A clip that is no longer in the list is left alone.
    const EditorClip gone(AudioTrack::create(*clip));
    ASSERT_TRUE(finish(state->clips().autoConfigureInsertedLibraryClip(gone, "loop at 100", true)).succeeded());
    EXPECT_FALSE(gone->stretchToProjectTempo);
}

TEST_F(EditorClipsTest, AMoveBatchOfOneActionRunsWithoutACompound)
{
    auto log = std::make_shared<std::vector<std::string>>();
    const auto single = std::make_shared<ScriptedUndoAction>("move a", log);
    ASSERT_TRUE(Access::runClipMoveActions(*state, { single }, "Move clips").isValid());
    runUntil([&] { return ! log->empty(); });
    settle();
    EXPECT_EQ(state->undoManager().lastAction(), single);

    const auto a = std::make_shared<ScriptedUndoAction>("move b", log);
    const auto b = std::make_shared<ScriptedUndoAction>("move c", log);
    const auto batch = Access::runClipMoveActions(*state, { a, b }, "Move clips with cut");
    EXPECT_TRUE(finish(batch).value());
    const auto compound = std::dynamic_pointer_cast<CompoundUndoAction>(state->undoManager().lastAction());
    ASSERT_NE(compound, nullptr);
    EXPECT_EQ(compound->description(), "Move clips with cut");
    EXPECT_FALSE(compound->batchUndoGraphMutations());
    EXPECT_FALSE(state->fields().clips.clipMoveInFlight);
    EXPECT_FALSE(finish(Access::runClipMoveActions(*state, {}, "Move clips")).value());
}

TEST_F(EditorClipsTest, TempoFollowAndExactStretch)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    addClip(0, 3000, milliseconds(0), milliseconds(2000));
    EXPECT_FALSE(finish(Access::applyExactClipStretch(*state, 0, 40)).value());
    EXPECT_TRUE(finish(Access::applyExactClipStretch(*state, 0, 4000)).value());
    const auto& clip = *state->project().clips[0];
    EXPECT_DOUBLE_EQ(clip.sourceTempoBpm, 240.0);
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_EQ(state->project().projectDuration, milliseconds(5000));
    EXPECT_FALSE(finish(Access::applyExactClipStretch(*state, 0, 4000)).value());

    // Source tempo outside 20..999 or unchanged records nothing.
    const auto depth = state->undoManager().undoDepth();
    for (const double bpm : { 19.9, 999.5, 240.0 })
        ASSERT_TRUE(finish(Access::setClipSourceTempo(*state, 0, bpm)).succeeded());
    EXPECT_EQ(state->undoManager().undoDepth(), depth);

    // The second clip follows too; turning the first off keeps the project flag.
    ASSERT_TRUE(finish(Access::setClipTempoFollowMode(*state, 1, false)).succeeded());
    EXPECT_EQ(state->project().clips[1]->tempoWarpMode, "repitch");
    ASSERT_TRUE(finish(Access::handleDisableClipTempoFollow(*state, 0)).succeeded());
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    ASSERT_TRUE(finish(Access::handleDisableClipTempoFollow(*state, 1)).succeeded());
    EXPECT_FALSE(state->project().tempoStretchEnabled);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_TRUE(state->project().clips[1]->stretchToProjectTempo);
}

// A clip kept aside for its missing media still follows the tempo: turning
// follow off for the last loaded clip keeps the project's switch on for it,
// so that it opens stretched once its media is back.
TEST_F(EditorClipsTest, DisablingFollowKeepsTheSwitchForAKeptAsideFollowingClip)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    ASSERT_TRUE(finish(Access::setClipTempoFollowMode(*state, 0, true)).succeeded());
    for (const bool follows : { true, false })
    {
        SCOPED_TRACE(follows ? "kept aside following" : "kept aside not following");
        state->project().preservedTracks["kept"] = { 1, Json { { "clipId", "kept" }, { "clipType", "audio" },
                                                               { "stretchToProjectTempo", follows } } };
        ASSERT_TRUE(finish(Access::handleDisableClipTempoFollow(*state, 0)).succeeded());
        EXPECT_EQ(state->project().tempoStretchEnabled, follows);
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_TRUE(state->project().tempoStretchEnabled);
        ASSERT_TRUE(state->project().clips[0]->stretchToProjectTempo);
    }
}

// A clip step that turns the project's stretch switch changes the length of
// every clip following the tempo, and the engine hears of each of them.
TEST_F(EditorClipsTest, UndoingAStepThatTurnedTheStretchSwitchResendsTheOtherFollowingClips)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    addClip(0, 3000, milliseconds(0), milliseconds(2000));
    ASSERT_TRUE(finish(Access::setClipTempoFollowMode(*state, 0, false)).succeeded());
    // The second clip follows as tempo detection makes it, without a step.
    const auto other = state->project().clips[1];
    other->sourceTempoBpm = 60.0;
    other->stretchToProjectTempo = true;
    ASSERT_TRUE(finish(state->clips().syncClipTimingToEngine(1)).succeeded());
    state->clips().updateOverallDurationIfNeeded({ other });
    EXPECT_EQ(state->project().projectDuration, milliseconds(4000));

    const auto first = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_FALSE(state->project().tempoStretchEnabled);
    // What the engine was last told of the other clip, sent alone or in a batch.
    const auto [lengthSec, tempoRatio] = testing::lastToldClipTiming(calls, first, other->engineClipId);
    ASSERT_TRUE(lengthSec.has_value());
    ASSERT_TRUE(tempoRatio.has_value());
    EXPECT_DOUBLE_EQ(*lengthSec, 2.0);
    EXPECT_DOUBLE_EQ(*tempoRatio, 1.0);
    EXPECT_EQ(state->project().projectDuration, milliseconds(5000));
}

TEST_F(EditorClipsTest, AllProjectAudioFollowsTheTempoAtItsCurrentLength)
{
    state->project().tempo = 100;
    addClip(0, 0, milliseconds(0), milliseconds(3000));
    addClip(1, 0, milliseconds(0), milliseconds(2000));
    state->project().clips[1]->stretchToProjectTempo = true;   // already follows, without a source tempo
    const auto first = calls.size();
    EXPECT_EQ(finish(Access::enableTempoFollowForProjectAudio(*state, true)).value(), 1);
    const auto& clip = *state->project().clips[0];
    EXPECT_DOUBLE_EQ(clip.sourceTempoBpm, 100.0);
    EXPECT_TRUE(clip.stretchToProjectTempo);
    EXPECT_EQ(clip.tempoWarpMode, "complex");
    EXPECT_TRUE(state->project().tempoStretchEnabled);
    EXPECT_EQ(state->project().projectDuration, milliseconds(3000)) << "the clip keeps its length";
    const auto methods = methodsSince(first);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "updateClipTimelineBatch"), 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Change stretch mode");

    EXPECT_EQ(finish(Access::enableTempoFollowForProjectAudio(*state, true)).value(), 0);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_FALSE(state->project().clips[0]->stretchToProjectTempo);
    EXPECT_FALSE(state->project().tempoStretchEnabled);
}

TEST_F(EditorClipsTest, FocusingInsertedClipsPrefersTheMidiClip)
{
    EditorChromeFields chrome;
    addClip(0, 0);
    addClip(1, 0);
    addClip(1, 2000);
    auto& clips = state->project().clips;
    clips[1]->clipKind = ClipKind::midi;   // the first inserted clip is MIDI, the second audio
    Access::focusInsertedClipsAfterPaste(*state, { clips[1], clips[2] });
    const auto& selection = state->fields().selection;
    EXPECT_EQ(selection.selectedClipIndices, (std::vector<std::int64_t> { 1, 2 }));
    EXPECT_EQ(selection.primarySelectedClipIndex, 1);
    EXPECT_EQ(selection.selectedRowIndex, 1);
    EXPECT_EQ(state->fields().popups.midiClipEditorClipId, clips[1]->engineClipId);
    // The timeline adopts it as naming the list it was made on, though it may
    // look like the timeline's own last report.
    EXPECT_EQ(selection.selectedClipsListRevision, state->fields().clips.clipTopologyRevision);
    EXPECT_EQ(buildAudioEditorTimelineDescription(*state, chrome, EditorFrameLayout::compute({ 1440.0, 900.0 }),
                                                  state->timelineCallbacks())
                  .selectedClipsListRevision,
              state->fields().clips.clipTopologyRevision);

    Access::focusInsertedClipsAfterPaste(*state, { clips[0] });
    EXPECT_EQ(selection.primarySelectedClipIndex, 0);
    EXPECT_EQ(selection.selectedRowIndex, 0);

    // Open editors follow the new selection, and live MIDI input is re-aimed
    // unless a recording runs.
    std::vector<std::string> reached;
    auto& hooks = Access::clipEditorHooks(*state);
    hooks.retargetOpenMidiClipEditorToSelection = [&reached](std::int64_t index) {
        reached.push_back("piano roll " + std::to_string(index));
    };
    hooks.retargetOpenPitchLabEditorToSelection = [&reached](std::int64_t index) {
        reached.push_back("pitch editor " + std::to_string(index));
    };
    hooks.syncLiveMidiInputTargetClip = [&reached] {
        reached.push_back("live input");
        return async::Task<>::completed();
    };
    state->fields().popups.midiClipEditorOpen = true;
    state->fields().liveMidi.supportsLiveMidiClipPlayback = true;
    Access::focusInsertedClipsAfterPaste(*state, { clips[1], clips[2] });
    EXPECT_EQ(reached, (std::vector<std::string> { "piano roll 1", "live input" }));
    reached.clear();
    state->fields().popups.midiClipEditorOpen = false;
    state->fields().popups.pitchLabEditorOpen = true;
    state->fields().midiRecording.isRecordingMidi = true;
    Access::focusInsertedClipsAfterPaste(*state, { clips[2] });
    EXPECT_EQ(reached, (std::vector<std::string> { "pitch editor 2" }));
}

TEST_F(EditorClipsTest, DetailViewportsAskForVisibleTilesAndTheNewestWins)
{
    testing::TemporaryFolder temporary;
    const auto file = temporary.path() / "a.wav";
    std::ofstream(file) << "audio";
    addClip(0, 0, milliseconds(0), milliseconds(4000), file);
    const auto id = state->project().clips[0]->clipId;
    std::vector<std::int64_t> decoded;
    Access::waveforms(*state).replaceDecodersForTesting(
        [](const std::string&, int, double) { return ClipWaveformExtractor::Peaks(); },
        [&decoded](const WaveformDetailTileRequest& request) {
            decoded.push_back(request.tileIndex);
            return std::optional(WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(), { 0.5f } });
        });
    auto& provider = Access::detailProvider(*state);

    ASSERT_TRUE(finish(Access::handleWaveformDetailViewport(*state, { 0, 1000, 0.4, { id } })).succeeded());
    EXPECT_TRUE(provider.wantedKeys().empty());

    const auto first = Access::handleWaveformDetailViewport(*state, { 0, 1000, 1.0, { id } });
    const auto second = Access::handleWaveformDetailViewport(*state, { 2500, 3000, 1.0, { id } });
    ASSERT_TRUE(finish(first).succeeded());
    ASSERT_TRUE(finish(second).succeeded());
    settle();
    EXPECT_EQ(decoded, (std::vector<std::int64_t> { 1, 0 })) << "only the newer window's tiles, in its order";

    // A clip deleted while the file statuses are read asks for nothing.
    decoded.clear();
    const auto third = Access::handleWaveformDetailViewport(*state, { 6000, 7000, 1.0, { id, "unknown" } });
    state->project().clips.clear();
    ASSERT_TRUE(finish(third).succeeded());
    settle();
    EXPECT_TRUE(decoded.empty());
    EXPECT_TRUE(provider.wantedKeys().empty());
}

TEST_F(EditorClipsTest, DetailViewportOfAClipWhoseFileChangesWhileStatusesAreReadAsksForNothingOfIt)
{
    // A save names a clip's copy anew while a viewport reads the old file's
    // status: the view asks again with the new name, so this one asks for nothing.
    testing::TemporaryFolder temporary;
    const auto file = temporary.path() / "a.wav";
    const auto renamed = temporary.path() / "a #1.wav";
    std::ofstream(file) << "audio";
    std::ofstream(renamed) << "audio";
    addClip(0, 0, milliseconds(0), milliseconds(4000), file);
    const auto id = state->project().clips[0]->clipId;
    std::vector<std::string> decoded;
    Access::waveforms(*state).replaceDecodersForTesting(
        [](const std::string&, int, double) { return ClipWaveformExtractor::Peaks(); },
        [&decoded](const WaveformDetailTileRequest& request) {
            decoded.push_back(request.source.path);
            return std::optional(WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(), { 0.5f } });
        });

    const auto viewing = Access::handleWaveformDetailViewport(*state, { 0, 1000, 1.0, { id } });
    state->project().clips[0]->file = renamed;
    EXPECT_TRUE(finish(viewing).succeeded());
    settle();
    EXPECT_TRUE(decoded.empty());
    EXPECT_TRUE(Access::detailProvider(*state).wantedKeys().empty());

    // The next viewport asks for the new name's tiles.
    ASSERT_TRUE(finish(Access::handleWaveformDetailViewport(*state, { 0, 1000, 1.0, { id } })).succeeded());
    settle();
    ASSERT_FALSE(decoded.empty());
    EXPECT_EQ(decoded.front(), renamed.string());
}

// A paste waits behind the one before it; a row added above meanwhile moves
// the lane it was asked for, and the copy goes to that lane, not to the row
// that took its place.
TEST_F(EditorClipsTest, AQueuedPasteGoesToTheLaneItWasAskedForWhateverTheRowsDidMeanwhile)
{
    addClip(0, 0);
    state->clips().handleCopyClip(0);
    held.insert("loadClipDetailed");
    const auto first = state->clips().handlePasteClipAt(0, 2000);
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    const auto second = state->clips().handlePasteClipAt(1, 2000);
    queuedAnswers["insertRowAbove"].push_back(success(reply::wireInteger(3)));
    ASSERT_TRUE(finish(Access::insertRowAboveWithUndo(*state, 0)).succeeded());
    held.clear();
    releaseHeld(success(EncodableValue(0)));
    ASSERT_TRUE(finish(first).value());
    ASSERT_TRUE(finish(second).value());

    ASSERT_EQ(state->project().clips.size(), 3u);
    EXPECT_EQ(state->project().clips[2]->rowId, 2) << "the lane the second paste was asked for";
    EXPECT_EQ(state->project().clips[2]->rowIndex, 2);
}

// Glue on the fake engine: what is rendered, and what the step does with
// the render it gets back.
class EditorClipGlueTest : public EditorClipsTest
{
protected:
    void SetUp() override
    {
        EditorClipsTest::SetUp();
        state->project().projectFolder = temporary.path() / "project";
        addClip(0, 0, milliseconds(0), milliseconds(1000));
        addClip(0, 500, milliseconds(0), milliseconds(1000));
        addClip(1, 0, milliseconds(0), milliseconds(1000));
        addClip(0, 3000, milliseconds(0), milliseconds(20));
        addClip(0, 3020, milliseconds(0), milliseconds(20));
    }

    // The notices the glue showed, in order.
    std::vector<std::string> glue(std::vector<std::int64_t> indices)
    {
        state->notices().beginAssistantNoticeCapture(true);
        const auto gluing = Access::handleGlueClips(*state, std::move(indices));
        EXPECT_TRUE(finish(gluing).succeeded());
        return state->notices().endAssistantNoticeCapture();
    }

    // The render where the glue names its file, as the engine writes it.
    std::filesystem::path gluedRenderOfSize(std::size_t bytes)
    {
        const auto path = state->project().projectFolder / "audio" / "glued_1700000000000000.wav";
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }

    std::filesystem::path renderOfSize(std::size_t bytes)
    {
        const auto path = temporary.path() / ("render" + std::to_string(bytes) + ".wav");
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        return path;
    }

    std::size_t exportCalls() const
    {
        return static_cast<std::size_t>(
            std::count_if(calls.begin(), calls.end(), [](const Call& call) { return call.method == "exportMix"; }));
    }

    // Holds the glued file's naming on its worker, from the moment it reads
    // the versions it keeps clear of, until let go or destroyed. It must
    // outlive the naming job, which runs through it.
    class HeldNaming
    {
    public:
        explicit HeldNaming(const std::filesystem::path& projectFolder)
            : versions(projectFolder / ".tramelo_versions" / "snapshots"), named(mayName.get_future().share())
        {
            std::filesystem::create_directories(versions);
            fileSystem.before = [this](const std::string& operation, const std::filesystem::path& path) {
                if (operation == "list" && path == versions)
                    std::call_once(once, [this] {
                        naming.set_value();
                        named.wait();
                    });
            };
            FileSystem::setCurrent(&fileSystem);
        }
        ~HeldNaming()
        {
            letGo();
            FileSystem::setCurrent(nullptr);
        }
        void waitUntilNaming() { naming.get_future().wait(); }
        void letGo()
        {
            if (! letGone)
                mayName.set_value();
            letGone = true;
        }

    private:
        std::filesystem::path versions;
        std::promise<void> naming, mayName;
        std::shared_future<void> named;
        std::once_flag once;
        bool letGone = false;
        testing::FaultInjectingFileSystem fileSystem;
    };

    // While the naming job is held, turns run and fake time moves without
    // waiting for jobs.
    bool finishWhileNamingHeld(const async::Task<>& task)
    {
        return turnLoopUntil([&] {
            if (task.isDone())
                return true;
            if (const auto due = scheduler.nextTimerDue(); due.has_value() && ! scheduler.hasPendingTurns())
                scheduler.advance(*due - scheduler.now());
            return false;
        });
    }

    testing::TemporaryFolder temporary;
};

TEST_F(EditorClipGlueTest, SelectionsThatCannotBeGluedRenderNothing)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> indices;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        { "one clip", { 1, 1, 9 }, {} },
        { "two rows", { 0, 2 }, { "Glue clips on one row at a time." } },
        { "a span of 40 ms", { 3, 4 }, {} },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(glue(c.indices), c.notices) << c.name;
        EXPECT_EQ(exportCalls(), 0u) << c.name;
        EXPECT_EQ(state->undoManager().undoDepth(), 0) << c.name;
        EXPECT_EQ(state->project().clips.size(), 5u) << c.name;
    }
}

TEST_F(EditorClipGlueTest, AMissingOrEmptyRenderChangesNothing)
{
    struct Case
    {
        const char* name;
        std::optional<std::size_t> renderBytes;
        const char* notice;
        std::uint32_t junkBytes = 0;
    };
    const Case cases[] = {
        { "nothing written", std::nullopt, "Could not glue these clips." },
        { "only a header", 44, "Glue render was empty." },
        { "the engine's longer header and no frame", 104, "Glue render was empty.", 52 },
    };
    for (const auto& c : cases)
    {
        std::string render;
        if (c.junkBytes > 0)
        {
            render = (temporary.path() / "header_only.wav").string();
            testing::writeWav(render, *c.renderBytes, c.junkBytes);
        }
        else if (c.renderBytes)
            render = renderOfSize(*c.renderBytes).string();
        answers["exportMix"] = success(EncodableValue(render));
        EXPECT_EQ(glue({ 0, 1 }), (std::vector<std::string> { "Gluing selected clips...", c.notice })) << c.name;
        EXPECT_EQ(state->undoManager().undoDepth(), 0) << c.name;
        EXPECT_EQ(state->project().clips.size(), 5u) << c.name;
    }
}

// A glue whose file cannot be named fails, and says so to the user who
// asked for it.
TEST_F(EditorClipGlueTest, AGlueWhoseFileCannotBeNamedSaysSo)
{
    // The versions, which the new name keeps clear of, cannot be read.
    const auto versions = temporary.path() / "project" / ".tramelo_versions" / "snapshots";
    std::filesystem::create_directories(versions);
    testing::FaultInjectingFileSystem fileSystem;
    fileSystem.before = [versions](const std::string& operation, const std::filesystem::path& path) {
        if (operation == "list" && path == versions)
            throw FileSystemError("Could not list: Input/output error", path, EIO);
    };
    FileSystem::setCurrent(&fileSystem);
    state->notices().beginAssistantNoticeCapture(true);
    const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
    EXPECT_FALSE(finish(gluing).succeeded()) << "the failure goes on to the caller's log";
    EXPECT_EQ(state->notices().endAssistantNoticeCapture(), (std::vector<std::string> { "Could not glue these clips." }));
    EXPECT_EQ(exportCalls(), 0u);
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(state->project().clips.size(), 5u);
    FileSystem::setCurrent(nullptr);
}

TEST_F(EditorClipGlueTest, TheRenderReplacesTheClipsAsOneStep)
{
    const auto before = clipIds();
    const std::vector<std::filesystem::path> originalFiles { state->project().clips[0]->file, state->project().clips[1]->file };
    const auto render = renderOfSize(1000);
    answers["exportMix"] = success(EncodableValue(render.string()));
    glue({ 1, 0 });

    ASSERT_EQ(exportCalls(), 1u);
    const auto call = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.method == "exportMix"; });
    const auto arguments = reply::stringKeyedMap(call->arguments);
    const auto audioFolder = state->project().projectFolder / "audio";
    EXPECT_EQ(reply::textOrEmpty(reply::entry(arguments, "outPath")), (audioFolder / "glued_1700000000000000.wav").string());
    EXPECT_TRUE(std::filesystem::is_directory(audioFolder));
    EXPECT_EQ(reply::integerOr(reply::entry(arguments, "sampleRate"), 0), 48000);
    EXPECT_EQ(reply::integerOr(reply::entry(arguments, "wavBitDepth"), 0), 24);
    EXPECT_EQ(reply::entry(arguments, "wavDithering"), EncodableValue(false));
    EXPECT_EQ(reply::entry(arguments, "dryClipRender"), EncodableValue(true));
    const auto snapshot = Json::parse(reply::textOrEmpty(reply::entry(arguments, "clipSnapshotJson")));
    ASSERT_EQ(snapshot.size(), 5u);
    EXPECT_EQ(snapshot[0]["alive"], true);
    EXPECT_EQ(snapshot[1]["alive"], true);
    EXPECT_DOUBLE_EQ(snapshot[1]["startSec"].get<double>(), 0.5);
    EXPECT_EQ(snapshot[2]["alive"], false);

    EXPECT_EQ(state->undoManager().undoDepth(), 1);
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Glue clips");
    ASSERT_EQ(state->project().clips.size(), 4u);
    const auto& glued = *state->project().clips.back();
    EXPECT_EQ(glued.file, render);
    EXPECT_EQ(glued.label, "Glued Clip");
    EXPECT_EQ(glued.rowIndex, 0);
    EXPECT_DOUBLE_EQ(glued.offset, 0.0);
    EXPECT_EQ(glued.trimStartRequested, milliseconds(0));
    EXPECT_EQ(glued.trimEndRequested, milliseconds(1500));
    EXPECT_DOUBLE_EQ(glued.sourceTempoBpm, state->project().tempo);
    EXPECT_FALSE(glued.stretchToProjectTempo);
    const auto named = state->undoManager().restorableAudioFileNames();
    for (const auto& file : originalFiles)
        EXPECT_EQ(named.count(file.filename().string()), 1u) << file << " is named by the step that brings it back";

    // Undone, redone and undone again: the originals come back each time, where they stood.
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    ASSERT_EQ(state->project().clips.size(), 4u);
    EXPECT_EQ(state->project().clips.back()->file, render);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    for (std::size_t i = 0; i < originalFiles.size(); ++i)
    {
        EXPECT_EQ(state->project().clips[i]->file, originalFiles[i]);
        EXPECT_DOUBLE_EQ(state->project().clips[i]->offset, 0.5 * static_cast<double>(i));
    }
}

// The glue's render passes grouped rows through their group's chain: while
// the global bypass holds, the engine plays the project's mix for it, and is
// forced again after it.
TEST_F(EditorClipGlueTest, AGlueUnderTheGlobalBypassRendersWhatTheProjectPlays)
{
    state->project().rowStates[0].pan = 0.2;
    auto& edits = *state->objects().effectChainEdits;
    ASSERT_TRUE(finish(edits.toggleGlobalFxBypass(true)).succeeded());
    answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
    calls.clear();
    glue({ 0, 1 });
    ASSERT_EQ(exportCalls(), 1u);
    EXPECT_TRUE(edits.globalFxBypassed());
    const auto render = firstCallOf("exportMix");
    EXPECT_EQ(lastRowArgument("setRowPan", 0, "pan", 0, render), EncodableValue(0.2));
    EXPECT_EQ(lastRowArgument("setRowPan", 0, "pan", render, calls.size()), EncodableValue(0.5));
}

// A clip that leaves the list while the glued file is being named moves the
// glued clips to other places: the render is still of them, and only they
// are replaced.
TEST_F(EditorClipGlueTest, AClipLeavingWhileTheGlueStartsLeavesTheRenderOfTheGluedClips)
{
    const auto ids = clipIds();
    answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
    // The name is found on a worker, held here until the deletion has landed.
    HeldNaming held(state->project().projectFolder);
    const auto gluing = Access::handleGlueClips(*state, { 1, 3 });
    held.waitUntilNaming();
    // A deletion of the first clip lands meanwhile.
    const auto deleting = Access::handleDeleteClips(*state, { 0 });
    const bool deleted = finishWhileNamingHeld(deleting);
    held.letGo();
    ASSERT_TRUE(deleted);
    ASSERT_TRUE(deleting.outcome().succeeded());
    ASSERT_EQ(clipIds().size(), 4u);
    ASSERT_TRUE(finish(gluing).succeeded());

    const auto call = std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.method == "exportMix"; });
    ASSERT_NE(call, calls.end());
    const auto snapshot = Json::parse(reply::textOrEmpty(reply::entry(reply::stringKeyedMap(call->arguments), "clipSnapshotJson")));
    std::vector<bool> alive;
    for (const auto& entry : snapshot)
        alive.push_back(entry["alive"].get<bool>());
    EXPECT_EQ(alive, (std::vector<bool> { true, false, true, false })) << "clips 1 and 3, at places 0 and 2 by then";
    ASSERT_EQ(clipIds().size(), 3u);
    EXPECT_EQ(clipIds()[0], ids[2]);
    EXPECT_EQ(clipIds()[1], ids[4]);
}

// The glued clips may be moved while the glued file is named: the render
// covers them where they stand then, and clips no longer on one row are
// glued nowhere.
TEST_F(EditorClipGlueTest, AGluedClipMovedWhileTheFileIsNamedIsRenderedWhereItStandsThen)
{
    struct Case
    {
        const char* name;
        TimelineClipMoveRequest move;
        std::optional<milliseconds> gluedLength;   // none: the glue fails
        double movedStartSec;
        double gluedStartSec;
    };
    const Case cases[] = {
        { "moved later on its row", { 1, 1200.0, 0 }, milliseconds(2200), 1.2, 0.0 },
        { "the first moved past the other", { 0, 1600.0, 0 }, milliseconds(2100), 1.1, 0.5 },
        { "moved to the other row", { 1, 500.0, 1 }, std::nullopt, 0.0, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
        const auto ids = clipIds();
        const auto exportsBefore = exportCalls();
        // Kept until the glue has ended: its worker may still be inside it.
        HeldNaming held(state->project().projectFolder);
        state->notices().beginAssistantNoticeCapture(true);
        const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
        held.waitUntilNaming();
        const auto moving = state->clips().handleMoveClips({ c.move });
        const bool moved = finishWhileNamingHeld(moving);
        held.letGo();
        ASSERT_TRUE(moved);
        ASSERT_TRUE(moving.outcome().succeeded());
        ASSERT_TRUE(finish(gluing).succeeded());
        const auto notices = state->notices().endAssistantNoticeCapture();
        if (! c.gluedLength.has_value())
        {
            EXPECT_EQ(notices, (std::vector<std::string> { "Gluing selected clips...", "Could not glue these clips." }));
            EXPECT_EQ(exportCalls(), exportsBefore);
            EXPECT_EQ(clipIds(), ids);
            continue;
        }
        const auto call = std::find_if(calls.rbegin(), calls.rend(), [](const Call& each) { return each.method == "exportMix"; });
        ASSERT_NE(call, calls.rend());
        const auto snapshot = Json::parse(reply::textOrEmpty(reply::entry(reply::stringKeyedMap(call->arguments), "clipSnapshotJson")));
        const auto movedIndex = static_cast<std::size_t>(c.move.clipIndex);
        EXPECT_DOUBLE_EQ(snapshot[movedIndex]["startSec"].get<double>(), c.movedStartSec) << "relative to the window's start";
        ASSERT_EQ(state->project().clips.size(), 4u);
        const auto& glued = *state->project().clips.back();
        EXPECT_EQ(glued.trimEndRequested, *c.gluedLength) << "the whole of both clips";
        EXPECT_DOUBLE_EQ(glued.offset, c.gluedStartSec);
    }
}

// The glue's step takes its clips out one by one, each waiting for the
// engine, and other edits land between them: a glued clip changed there is
// not what was rendered. The render stands in for nothing, and the clip
// comes back as it stood when it left.
TEST_F(EditorClipGlueTest, AGluedClipChangedWhileTheStepRunsIsNotReplacedByTheOldRender)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> meanwhile;   // on the first clip, taken out second
        double startSec;
        double gain;
    };
    const Case cases[] = {
        { "moved later", [this] { return state->clips().handleMoveClips({ { 0, 1200.0, 0 } }); }, 1.2, 2.0 },
        { "its gain changed live", [this] { return state->rightPanel().clipInspector().setClipGainLive(0, 1.0); }, 0.0, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto render = gluedRenderOfSize(1000);
        answers["exportMix"] = success(EncodableValue(render.string()));
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
        const auto ids = clipIds();
        held.insert("unloadClips");
        state->notices().beginAssistantNoticeCapture(true);
        const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        ASSERT_TRUE(finish(c.meanwhile()).succeeded());
        const auto depth = state->undoManager().undoDepth();
        held.clear();
        releaseHeld(success(EncodableValue(std::int64_t { 1 })));
        EXPECT_FALSE(finish(gluing).succeeded());
        const auto notices = state->notices().endAssistantNoticeCapture();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), "Could not glue these clips.");
        EXPECT_EQ(clipIds(), ids);
        EXPECT_EQ(state->undoManager().undoDepth(), depth) << "no glue step";
        EXPECT_FALSE(std::filesystem::exists(render));
        const auto& first = *state->project().clips[0];
        EXPECT_DOUBLE_EQ(first.offset, c.startSec) << "where it stood when it left";
        EXPECT_DOUBLE_EQ(first.gain, c.gain);
        EXPECT_DOUBLE_EQ(state->project().clips[1]->offset, 0.5);
    }
}

// A clip above the glued ones deleted while the glue's step runs moves them
// up the list: undone, the glue and the deletion put every clip back at its
// old place in the list.
TEST_F(EditorClipGlueTest, AClipDeletedWhileTheGlueStepRunsLeavesTheListOrderToTheUndo)
{
    const auto ids = clipIds();
    answers["exportMix"] = success(EncodableValue(gluedRenderOfSize(1000).string()));
    held.insert("unloadClips");
    const auto gluing = Access::handleGlueClips(*state, { 1, 3 });
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    held.clear();
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 0 })).succeeded());
    releaseHeld(success(EncodableValue(std::int64_t { 1 })));
    ASSERT_TRUE(finish(gluing).succeeded());
    ASSERT_EQ(state->undoManager().undoDepth(), 2);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), (std::vector<std::string>(ids.begin() + 1, ids.end()))) << "the glue undone";
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), ids) << "the deletion undone";
}

// A clip changed while its deletion waits for the engine comes back, when
// the deletion is undone, where it stood as it left.
TEST_F(EditorClipGlueTest, ADeletionUndoneBringsAClipBackWhereItLeft)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> deleted;
    };
    const Case cases[] = { { "one clip", { 0 } }, { "two clips", { 0, 1 } } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
        const auto ids = clipIds();
        held.insert("unloadClips");
        const auto deleting = Access::handleDeleteClips(*state, c.deleted);
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        ASSERT_TRUE(finish(state->clips().handleMoveClips({ { 0, 1200.0, 0 } })).succeeded());
        held.clear();
        releaseHeld(success(EncodableValue(static_cast<std::int64_t>(c.deleted.size()))));
        ASSERT_TRUE(finish(deleting).succeeded());
        ASSERT_EQ(clipIds().size(), ids.size() - c.deleted.size());

        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(clipIds(), ids);
        EXPECT_DOUBLE_EQ(state->project().clips[0]->offset, 1.2);
    }
}

// Clips glued in another order in time than in the list come back in their
// list order, after an undo and after a glue that failed part-way: the
// drawing order of overlaps, the saved order and the steps that name clips
// by position all stay as they were.
TEST_F(EditorClipGlueTest, GluedClipsComeBackInTheirListOrder)
{
    struct Case
    {
        const char* name;
        std::vector<std::int64_t> glued;
        std::deque<MethodReply> unloads;   // the last one refused fails the glue part-way
        bool recorded;
    };
    const Case cases[] = {
        { "an undone glue", { 1, 3 }, {}, true },
        { "a glue that failed at its third clip", { 0, 1, 3 },
          { success(EncodableValue(1)), success(EncodableValue(1)), success(EncodableValue(0)) }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state->project().clips[1]->offset = 4.0;   // after clip 3 in time, before it in the list
        const auto before = clipIds();
        std::vector<double> offsets;
        for (const auto& clip : state->project().clips)
            offsets.push_back(clip->offset);
        ASSERT_TRUE(finish(state->clips().enableTempoFollowForProjectAudio(true, true)).succeeded());
        answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
        queuedAnswers["unloadClips"] = c.unloads;
        const auto gluing = Access::handleGlueClips(*state, c.glued);
        ASSERT_EQ(finish(gluing).succeeded(), c.recorded);
        if (c.recorded)
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(clipIds(), before);

        // The step before names the clips by their positions.
        ASSERT_EQ(state->undoManager().undoDepth(), 1);
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(clipIds(), before);
        for (std::size_t i = 0; i < offsets.size(); ++i)
            EXPECT_DOUBLE_EQ(state->project().clips[i]->offset, offsets[i]) << "clip " << i;
    }
}

// Undoing two glues puts their clips back under other engine ids than they
// had: the lowest free ids go first. The paste undone after them takes out
// its own copy, not the clip that now holds the copy's old engine id.
TEST_F(EditorClipGlueTest, APasteUndoneAfterGluesUndoneTakesOutItsOwnCopy)
{
    const auto before = clipIds();
    auto paste = state->clips().buildPasteAction(state->project().clips[0], 0, 6000.0, milliseconds(0), milliseconds(1000),
                                                 std::nullopt);
    ASSERT_TRUE(finish(state->undoManager().execute(paste)).succeeded());
    const auto copyId = state->project().clips.back()->clipId;
    answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
    glue({ 0, 1 });
    glue({ 1, 3 });   // clip 3 and the copy, by then at indices 1 and 3
    ASSERT_EQ(state->undoManager().undoDepth(), 3);
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(clipIds().back(), copyId);
    const auto copyEngineId = state->project().clips.back()->engineClipId;

    const auto first = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    std::vector<std::int64_t> unloaded;
    for (auto i = first; i < calls.size(); ++i)
        if (calls[i].method == "unloadClips")
            for (const auto& id : reply::listItems(reply::entry(reply::stringKeyedMap(calls[i].arguments), "clips")).value_or(EncodableList {}))
                unloaded.push_back(reply::integerOr(id, -1));
    EXPECT_EQ(unloaded, (std::vector<std::int64_t> { copyEngineId }));
}

TEST_F(EditorClipGlueTest, AGlueThatFailsPartWayPutsBackTheClipsItDeleted)
{
    const auto before = clipIds();
    answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
    // The first clip leaves the engine, the second stays: the step fails there.
    queuedAnswers["unloadClips"] = { success(EncodableValue(1)), success(EncodableValue(0)) };
    const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
    EXPECT_FALSE(finish(gluing).succeeded());
    EXPECT_EQ(clipIds(), before);
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(state->project().projectDuration, milliseconds(3040));
}

// A glue's roll-back whose second restore the engine refuses leaves that
// clip out, on the glue and on its redo alike: the step that can bring it
// back is recorded, and the user is told, instead of the clip being named
// by nothing.
TEST_F(EditorClipGlueTest, AGlueWhoseRollBackFailsPartWayKeepsAStepForWhatIsLeft)
{
    for (const bool onRedo : { false, true })
    {
        SCOPED_TRACE(onRedo ? "its redo" : "the glue");
        TearDown();
        SetUp();
        const auto render = gluedRenderOfSize(1000);
        answers["exportMix"] = success(EncodableValue(render.string()));
        if (onRedo)
        {
            glue({ 0, 1 });
            ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        }
        const auto before = clipIds();
        // The glued clip refused, the first clip put back, the second refused.
        queuedAnswers["loadClipDetailed"] = { success(EncodableValue(2)), success(EncodableValue(0)), success(EncodableValue(2)) };
        state->notices().beginAssistantNoticeCapture(true);
        if (onRedo)
            EXPECT_FALSE(finish(state->undoManager().redo()).succeeded());
        else
            EXPECT_FALSE(finish(Access::handleGlueClips(*state, { 0, 1 })).succeeded());
        const auto notices = state->notices().endAssistantNoticeCapture();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), "Could not glue these clips. Undo brings back the rest.");
        EXPECT_EQ(clipIds(), (std::vector<std::string> { before[0], before[2], before[3], before[4] }));
        ASSERT_EQ(state->undoManager().undoDepth(), 1);
        EXPECT_EQ(state->undoManager().redoDepth(), 0);
        EXPECT_EQ(state->undoManager().lastAction()->description(), "Glue clips");
        EXPECT_EQ(state->undoManager().restorableAudioFileNames().count("clip.wav"), 1u);

        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        EXPECT_EQ(clipIds(), before);
        ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
        EXPECT_EQ(clipIds(), (std::vector<std::string> { before[0], before[2], before[3], before[4] })) << "as the glue left it";
    }
}

// A glue's redo takes its clips out one by one too, each waiting for the
// engine: a glued clip changed there (a live gain, which records no step)
// is not what was rendered. The redo refuses and puts back what it took out,
// as it was.
TEST_F(EditorClipGlueTest, AGlueRedoneWhileAGluedClipChangesLiveRefusesAndKeepsTheChange)
{
    answers["exportMix"] = success(EncodableValue(gluedRenderOfSize(1000).string()));
    glue({ 0, 1 });
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    const auto ids = clipIds();
    held.insert("unloadClips");
    const auto redoing = state->undoManager().redo();
    ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
    ASSERT_TRUE(finish(state->rightPanel().clipInspector().setClipGainLive(0, 1.0)).succeeded());
    held.clear();
    releaseHeld(success(EncodableValue(std::int64_t { 1 })));
    const auto& redone = finish(redoing);
    ASSERT_FALSE(redone.succeeded());
    EXPECT_EQ(async::describeError(redone.error()), "Could not glue these clips.");
    EXPECT_EQ(clipIds(), ids);
    EXPECT_DOUBLE_EQ(state->project().clips[0]->gain, 1.0) << "the live gain kept";
    EXPECT_DOUBLE_EQ(state->project().clips[1]->offset, 0.5);
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
}

// Undone, redone and undone again, with a clip edited between each: every
// clip is there once, the glued one only while the glue stands, and a
// change no step holds is kept.
TEST_F(EditorClipGlueTest, AGlueUndoneAndRedoneWithEditsBetweenLosesAndDoublesNoClip)
{
    struct Case
    {
        const char* name;
        std::size_t edited;   // the clip's place in the list before the glue
        bool live;            // a live gain, else a move to the other row (a step)
        bool redoRefused;
    };
    const Case cases[] = {
        { "the other row's clip moved", 2, false, false },
        { "the other row's clip's gain changed live", 2, true, false },
        { "a glued clip's gain changed live", 0, true, true },
        { "a glued clip moved to the other row", 1, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        answers["exportMix"] = success(EncodableValue(gluedRenderOfSize(1000).string()));
        answers["updateClipTimelineBatch"] = success(EncodableValue(std::int64_t { 100000 }));
        const auto before = clipIds();
        const auto editedId = before[c.edited];
        // The edit lands on the clip wherever it stands; a glued clip taken out is left alone.
        const auto edit = [&]() -> async::Task<> {
            const auto index = clipIndexForPersistentId(state->project().clips, editedId);
            if (index < 0)
                return async::Task<>::completed();
            if (c.live)
                return state->rightPanel().clipInspector().setClipGainLive(index, 1.5);
            return state->clips().handleMoveClips({ { index, 2000.0, 1 } });
        };
        const auto expectEachOnce = [&](const char* when) {
            const auto now = clipIds();
            EXPECT_EQ(std::set<std::string>(now.begin(), now.end()).size(), now.size()) << when << ": a clip doubled";
            const bool glueStands = std::any_of(state->project().clips.begin(), state->project().clips.end(),
                                                [](const EditorClip& clip) { return clip->label == "Glued Clip"; });
            std::set<std::string> expected(before.begin(), before.end());
            if (glueStands)
            {
                expected.erase(before[0]);
                expected.erase(before[1]);
            }
            std::set<std::string> originals;
            for (const auto& id : now)
                if (std::find(before.begin(), before.end(), id) != before.end())
                    originals.insert(id);
            EXPECT_EQ(originals, expected) << when << ": a clip lost";
            EXPECT_EQ(now.size(), expected.size() + (glueStands ? 1u : 0u)) << when;
        };
        const auto undoAll = [&] {
            while (state->undoManager().undoDepth() > 0)
                ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
        };

        glue({ 0, 1 });
        ASSERT_EQ(state->project().clips.size(), 4u);
        ASSERT_TRUE(finish(edit()).succeeded());
        undoAll();
        expectEachOnce("undone");
        ASSERT_TRUE(finish(edit()).succeeded());
        while (state->undoManager().redoDepth() > 0)
        {
            const auto& redone = finish(state->undoManager().redo());
            EXPECT_EQ(redone.succeeded(), ! c.redoRefused);
            if (! redone.succeeded())
                break;
        }
        expectEachOnce("redone");
        ASSERT_TRUE(finish(edit()).succeeded());
        undoAll();
        expectEachOnce("undone again");
        if (c.live)
        {
            const auto index = clipIndexForPersistentId(state->project().clips, editedId);
            ASSERT_GE(index, 0);
            EXPECT_DOUBLE_EQ(state->project().clips[static_cast<std::size_t>(index)]->gain, 1.5) << "the live gain kept";
        }
    }
}


// The engine refuses the glued render: the clips it would replace stay, and
// no step is recorded (it would delete them with nothing to bring them back
// once the history is saved without it).
TEST_F(EditorClipGlueTest, AGluedClipTheEngineRefusesLeavesTheClipsAndRecordsNothing)
{
    const auto before = clipIds();
    answers["exportMix"] = success(EncodableValue(renderOfSize(1000).string()));
    // Only the glued clip's load is refused; the clips put back load again.
    queuedAnswers["loadClipDetailed"] = { success(EncodableValue(2)) };
    const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
    EXPECT_FALSE(finish(gluing).succeeded());
    EXPECT_EQ(clipIds(), before);
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
}

// A glue that ends without its clip leaves no render of its own in the
// project's audio folder, and tells the user it failed.
TEST_F(EditorClipGlueTest, AGlueThatEndsWithoutItsClipRemovesItsRender)
{
    struct Case
    {
        const char* name;
        std::size_t renderBytes;
        std::map<std::string, std::vector<EncodableValue>> engineAnswers;
        bool fails;
        const char* lastNotice;
        bool deletedDuringRender;   // the second glued clip is deleted while the engine renders
    };
    const Case cases[] = {
        { "only a header", 44, {}, false, "Glue render was empty.", false },
        { "a clip stays in the engine", 1000, { { "unloadClips", { EncodableValue(1), EncodableValue(0) } } }, true,
          "Could not glue these clips.", false },
        { "the glued clip refused", 1000, { { "loadClipDetailed", { EncodableValue(2) } } }, true,
          "Could not glue these clips.", false },
        { "clips gone during the render", 1000, {}, false, "Could not glue these clips.", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        auto expected = clipIds();
        const auto render = gluedRenderOfSize(c.renderBytes);
        answers["exportMix"] = success(EncodableValue(render.string()));
        for (const auto& [method, values] : c.engineAnswers)
            for (const auto& value : values)
                queuedAnswers[method].push_back(success(value));
        if (c.deletedDuringRender)
            held.insert("exportMix");
        state->notices().beginAssistantNoticeCapture(true);
        const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
        if (c.deletedDuringRender)
        {
            ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
            ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 1 })).succeeded());
            expected.erase(expected.begin() + 1);
            held.clear();
            releaseHeld(success(EncodableValue(render.string())));
        }
        EXPECT_EQ(finish(gluing).succeeded(), ! c.fails);
        const auto notices = state->notices().endAssistantNoticeCapture();
        ASSERT_FALSE(notices.empty());
        EXPECT_EQ(notices.back(), c.lastNotice);
        EXPECT_FALSE(std::filesystem::exists(render));
        EXPECT_EQ(clipIds(), expected);
        EXPECT_EQ(state->undoManager().undoDepth(), c.deletedDuringRender ? 1 : 0);
    }
}

// The rows and the glued clips may change while the engine renders: the
// glued clip goes to the row its clips stand on then, and a render of clips
// that have moved since is of nothing there is; it replaces nothing.
TEST_F(EditorClipGlueTest, WhatChangesDuringTheRenderDecidesWhereTheGluedClipGoes)
{
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> meanwhile;
        std::optional<std::int64_t> landsAtRowIndex;   // none: the glue fails
    };
    const Case cases[] = {
        { "a row inserted above", [this] {
             queuedAnswers["insertRowAbove"].push_back(success(reply::wireInteger(3)));
             return Access::insertRowAboveWithUndo(*state, 0);
         }, 1 },
        { "a glued clip moved later", [this] { return state->clips().handleMoveClips({ { 1, 1200.0, 0 } }); }, std::nullopt },
        { "a glued clip moved to the other row", [this] { return state->clips().handleMoveClips({ { 1, 500.0, 1 } }); },
          std::nullopt },
        // A checkpoint names a clip's gathered copy in place (its copy got another name).
        { "a checkpoint renamed a glued clip's copy", [this] {
             auto& file = state->project().clips[1]->file;
             file = file.parent_path() / (file.stem().string() + " #1" + file.extension().string());
             return async::Task<>::completed();
         }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto render = gluedRenderOfSize(1000);
        held.insert("exportMix");
        state->notices().beginAssistantNoticeCapture(true);
        const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        ASSERT_TRUE(finish(c.meanwhile()).succeeded());
        const auto expected = clipIds();
        const auto depth = state->undoManager().undoDepth();
        held.clear();
        releaseHeld(success(EncodableValue(render.string())));
        const auto& outcome = finish(gluing);
        const auto notices = state->notices().endAssistantNoticeCapture();
        if (! c.landsAtRowIndex.has_value())
        {
            EXPECT_TRUE(outcome.succeeded());
            ASSERT_FALSE(notices.empty());
            EXPECT_EQ(notices.back(), "Could not glue these clips.");
            EXPECT_EQ(clipIds(), expected);
            EXPECT_EQ(state->undoManager().undoDepth(), depth);
            EXPECT_FALSE(std::filesystem::exists(render));
            continue;
        }
        ASSERT_TRUE(outcome.succeeded());
        ASSERT_EQ(state->project().clips.size(), expected.size() - 1);
        const auto& glued = *state->project().clips.back();
        EXPECT_EQ(glued.file, render);
        EXPECT_EQ(glued.rowId, 1) << "the row its clips were on";
        EXPECT_EQ(glued.rowIndex, *c.landsAtRowIndex);
    }
}

// The editor goes while the glue waits for the engine. Gone during the
// render, no clip or step will ever name the file, and it does not stay in
// the project; gone once the step runs, the step's history may name it, and
// it stays.
TEST_F(EditorClipGlueTest, ARenderFinishedAfterItsEditorWentStaysOnlyOnceItsStepBegan)
{
    struct Case
    {
        const char* name;
        const char* heldCall;
        bool renderStays;
    };
    const Case cases[] = {
        { "gone during the render", "exportMix", false },
        { "gone while the step runs", "unloadClips", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const auto render = gluedRenderOfSize(1000);
        answers["exportMix"] = success(EncodableValue(render.string()));
        held.insert(c.heldCall);
        const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
        ASSERT_TRUE(runUntil([this] { return ! heldResults.empty(); }));
        state.reset();
        ASSERT_TRUE(settle());
        held.clear();
        if (std::string(c.heldCall) == "exportMix")
            releaseHeld(success(EncodableValue(render.string())));
        else
            releaseHeld(success(EncodableValue(std::int64_t { 1 })));
        ASSERT_TRUE(settle());
        ASSERT_TRUE(gluing.isDone());
        EXPECT_EQ(std::filesystem::exists(render), c.renderStays);
    }
}

// A glued clip that joined the project and was deleted before the glue
// failed is brought back by that deletion's undo, which plays the render:
// the render stays.
TEST_F(EditorClipGlueTest, AGluedClipDeletedBeforeTheGlueFailedKeepsItsRender)
{
    const auto render = gluedRenderOfSize(1000);
    answers["exportMix"] = success(EncodableValue(render.string()));
    held.insert("updateClipFadesBatch");
    const auto gluing = Access::handleGlueClips(*state, { 0, 1 });
    const auto gluedIndex = [this, &render] {
        const auto& clips = state->project().clips;
        const auto found = std::find_if(clips.begin(), clips.end(), [&render](const EditorClip& clip) { return clip->file == render; });
        return found == clips.end() ? std::int64_t { -1 } : static_cast<std::int64_t>(found - clips.begin());
    };
    ASSERT_TRUE(runUntil([&] { return gluedIndex() >= 0; }));
    const auto deleting = Access::handleDeleteClips(*state, { gluedIndex() });
    ASSERT_TRUE(runUntil([&] { return gluedIndex() < 0; }));
    held.clear();
    releaseHeld(platformError());
    EXPECT_FALSE(finish(gluing).succeeded());
    ASSERT_TRUE(finish(deleting).succeeded());
    ASSERT_EQ(state->undoManager().undoDepth(), 1);
    EXPECT_EQ(state->undoManager().restorableAudioFileNames().count(render.filename().string()), 1u);
    EXPECT_TRUE(std::filesystem::exists(render));

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_GE(gluedIndex(), 0) << "the deleted glued clip is back, with its file";
}

TEST_F(EditorClipsTest, DeletingAClipAnEditorShowsClosesThatEditor)
{
    int midiCloses = 0;
    int pitchCloses = 0;
    int reconciles = 0;
    auto& hooks = Access::clipEditorHooks(*state);
    hooks.closeMidiClipEditor = [&midiCloses] { ++midiCloses; };
    hooks.closePitchLabEditor = [&pitchCloses] { ++pitchCloses; };
    hooks.reconcileLiveMidiArmForSelectedRow = [&reconciles] {
        ++reconciles;
        return async::Task<>::completed();
    };
    addClip(0, 0);
    addClip(0, 2000);
    auto& popups = state->fields().popups;

    struct Case
    {
        const char* name;
        std::function<void(EditorPopupFields&, const AudioTrack& deleted, const AudioTrack& kept)> show;
        bool closesMidi;
        bool closesPitch;
    };
    const Case cases[] = {
        { "piano roll on it", [](auto& p, const auto& deleted, const auto&) { p.midiClipEditorClipId = deleted.engineClipId; },
          true, false },
        { "pitch editor on it", [](auto& p, const auto& deleted, const auto&) { p.pitchLabClipId = deleted.clipId; }, false,
          true },
        { "pitch editor analysing it",
          [](auto& p, const auto& deleted, const auto&) { p.pitchLabAudioSourceClipId = deleted.clipId; }, false, true },
        { "both on the other clip",
          [](auto& p, const auto&, const auto& kept) {
              p.midiClipEditorClipId = kept.engineClipId;
              p.pitchLabClipId = kept.clipId;
          },
          false, false },
    };
    for (const auto& c : cases)
    {
        popups.midiClipEditorOpen = true;
        popups.pitchLabEditorOpen = true;
        popups.midiClipEditorClipId.reset();
        popups.pitchLabClipId.reset();
        popups.pitchLabAudioSourceClipId.reset();
        c.show(popups, *state->project().clips[1], *state->project().clips[0]);
        midiCloses = pitchCloses = reconciles = 0;
        ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 1)).succeeded()) << c.name;
        EXPECT_EQ(popups.midiClipEditorOpen, ! c.closesMidi) << c.name;
        EXPECT_EQ(midiCloses, c.closesMidi ? 1 : 0) << c.name;
        EXPECT_EQ(popups.pitchLabEditorOpen, ! c.closesPitch) << c.name;
        EXPECT_EQ(pitchCloses, c.closesPitch ? 1 : 0) << c.name;
        EXPECT_EQ(reconciles, 1) << c.name;
        ASSERT_TRUE(finish(state->undoManager().undo()).succeeded()) << c.name;
    }

    // While MIDI is recorded the live input's arm is left alone.
    state->fields().midiRecording.isRecordingMidi = true;
    reconciles = 0;
    ASSERT_TRUE(finish(Access::handleDeleteClip(*state, 1)).succeeded());
    EXPECT_EQ(reconciles, 0);
}

TEST_F(EditorClipsTest, AClipsEngineStateAfterALoadIsLeftToTheBatchOnlyWhileLoading)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    const auto audio = state->project().clips[0];
    auto midi = EditorClip(AudioTrack::create(AudioTrack(*audio)));
    midi->clipKind = ClipKind::midi;
    midi->instrumentName = "Pad";
    std::vector<bool> restores;   // the defer flag of each restore asked
    bool restoreTakes = false;
    Access::clipEditorHooks(*state).restoreHostedInstrumentState = [&](EditorClip, bool defer) {
        restores.push_back(defer);
        return async::Task<bool>::completed(restoreTakes);
    };

    const struct
    {
        bool loading;
        bool assumeDefaults;
        bool pushes;
    } cases[] = { { true, true, false }, { true, false, true }, { false, true, true }, { false, false, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "loading " << c.loading << ", defaults " << c.assumeDefaults);
        Access::setProjectLoading(*state, c.loading);
        const auto first = calls.size();
        ASSERT_TRUE(finish(Access::syncClipEngineStateAfterLoad(*state, audio, c.assumeDefaults, false)).succeeded());
        EXPECT_EQ(calls.size() > first, c.pushes);
    }
    EXPECT_TRUE(restores.empty()) << "an audio clip has no plug-in state";

    // A MIDI clip's hosted state: a failed restore is a load notice only while loading.
    Access::setProjectLoading(*state, false);
    ASSERT_TRUE(finish(Access::syncClipEngineStateAfterLoad(*state, midi, true, true)).succeeded());
    EXPECT_TRUE(state->projectLoadIssues().empty());
    Access::setProjectLoading(*state, true);
    ASSERT_TRUE(finish(Access::syncClipEngineStateAfterLoad(*state, midi, true, false)).succeeded());
    EXPECT_EQ(restores, (std::vector<bool> { true, false }));
    ASSERT_EQ(state->projectLoadIssues().size(), 1u);
    EXPECT_EQ(state->projectLoadIssues()[0].title, "Plugin State Restore Failed");
    EXPECT_EQ(state->projectLoadIssues()[0].detail, "Tramelo reopened \"Pad\" but could not reapply its saved plugin state exactly.");
    restoreTakes = true;
    ASSERT_TRUE(finish(Access::syncClipEngineStateAfterLoad(*state, midi, true, false)).succeeded());
    EXPECT_EQ(state->projectLoadIssues().size(), 1u);
    Access::setProjectLoading(*state, false);
}

TEST_F(EditorClipsTest, MidiClipsAreNeverPastedOrRestoredAsAudio)
{
    addClip(0, 0, milliseconds(0), milliseconds(2000));
    auto& clips = state->project().clips;
    clips[0]->clipKind = ClipKind::midi;
    auto& hooks = Access::clipEditorHooks(*state);

    // Without the MIDI paste a cut changes nothing.
    auto first = calls.size();
    ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, 1000)).succeeded());
    EXPECT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0]->trimEndRequested, milliseconds(2000));
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    auto methods = methodsSince(first);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "loadClipDetailed"), 0);

    std::optional<ClipPlacement> pasted;
    hooks.pasteMidiTrack = [&pasted](EditorClip, ClipPlacement placement, std::optional<Json>, ClipJoined) {
        pasted = placement;
        return async::Task<>::completed();
    };
    ASSERT_TRUE(finish(Access::handleCutClipAt(*state, 0, 1000)).succeeded());
    ASSERT_TRUE(pasted.has_value());
    EXPECT_EQ(pasted->trimStart, milliseconds(1000));
    EXPECT_EQ(pasted->trimEnd, milliseconds(2000));
    EXPECT_DOUBLE_EQ(pasted->timeMs, 1000.0);

    // A deleted MIDI clip comes back through the MIDI adder, under its own id.
    const auto id = clips[0]->clipId;
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 0 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete instrument clip");
    std::vector<AudioTrack> readded;
    hooks.addMidiTrack = [&readded, &clips](AudioTrack payload) {
        readded.push_back(payload);
        clips.push_back(EditorClip(std::move(payload)));
        return async::Task<>::completed();
    };
    first = calls.size();
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    ASSERT_EQ(readded.size(), 1u);
    EXPECT_EQ(readded[0].clipId, id);
    EXPECT_TRUE(readded[0].isMidi());
    methods = methodsSince(first);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "loadClipDetailed"), 0);

    // Without the MIDI adder the undo fails instead of making an audio clip.
    ASSERT_TRUE(finish(state->undoManager().redo()).succeeded());
    hooks.addMidiTrack = nullptr;
    first = calls.size();
    EXPECT_FALSE(finish(state->undoManager().undo()).succeeded());
    EXPECT_TRUE(clips.empty());
    methods = methodsSince(first);
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "loadClipDetailed"), 0);
}

TEST_F(EditorClipsTest, TheClipNameFieldShowsTheTextWithTheCursorAtItsEnd)
{
    auto& field = Access::tabletAudioClipNameController(*state);
    Access::setTabletAudioClipNameField(*state, "Kick 드럼 🥁");
    EXPECT_EQ(state->fields().rightPanel.tabletAudioClipNameDraft, "Kick 드럼 🥁");
    EXPECT_EQ(field, (TextFieldValue { "Kick 드럼 🥁", 10, 10 })) << "offsets count UTF-16 units";

    // The same text again keeps where the user put the cursor.
    field.selectionBase = 2;
    field.selectionExtent = 4;
    Access::setTabletAudioClipNameField(*state, "Kick 드럼 🥁");
    EXPECT_EQ(field.selectionBase, 2u);
    EXPECT_EQ(field.selectionExtent, 4u);
}

// A move step whose instrument switch the engine refused.
class RefusedInstrumentSwitch : public ScriptedUndoAction
{
public:
    using ScriptedUndoAction::ScriptedUndoAction;
    async::Task<> redo() override
    {
        log->push_back("redo " + name);
        return async::Task<>::failed(std::make_exception_ptr(EditorStateError("instrument_lane_engine_refresh_failed")));
    }
};

TEST_F(EditorClipsTest, AnInstrumentSwitchFailureEndsTheMoveBatch)
{
    struct Case
    {
        const char* name;
        bool rollBack;
        bool undoFails;
        std::vector<std::string> log;
        bool throwsRollbackFailure;
    };
    const Case cases[] = {
        { "rolled back", true, false, { "redo a", "redo b", "undo b", "undo a" }, false },
        { "not asked to roll back", false, false, { "redo a", "redo b" }, false },
        { "the roll-back fails", true, true, { "redo a", "redo b", "undo b", "undo a" }, true },
    };
    for (const auto& c : cases)
    {
        auto log = std::make_shared<std::vector<std::string>>();
        const auto a = std::make_shared<ScriptedUndoAction>("a", log);
        const auto b = std::make_shared<RefusedInstrumentSwitch>("b", log);
        a->failUndo = c.undoFails;
        state->notices().beginAssistantNoticeCapture(true);
        const auto running = Access::runClipMoveActions(*state, { a, b }, "Move clips", c.rollBack);
        const auto& outcome = finish(running);
        EXPECT_EQ(state->notices().endAssistantNoticeCapture(),
                  (std::vector<std::string> { "Could not switch instrument for this MIDI clip." })) << c.name;
        EXPECT_EQ(*log, c.log) << c.name;
        EXPECT_FALSE(state->fields().clips.clipMoveInFlight) << c.name;
        if (c.throwsRollbackFailure)
            EXPECT_THROW(outcome.rethrowIfFailed(), EditorUndoCaptureRollbackException) << c.name;
        else
            EXPECT_FALSE(outcome.value()) << c.name;
    }

    // Any other failure propagates as it was raised.
    auto log = std::make_shared<std::vector<std::string>>();
    const auto failing = std::make_shared<ScriptedUndoAction>("c", log);
    failing->failRedo = true;
    const auto& outcome = finish(Access::runClipMoveActions(*state, { failing }, "Move clips", true));
    EXPECT_THROW(outcome.rethrowIfFailed(), std::runtime_error);
    EXPECT_EQ(*log, (std::vector<std::string> { "redo c" }));
}

} // namespace
} // namespace tramelo
