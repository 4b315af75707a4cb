// A project edited with one step of every kind the editor records, saved and
// opened again in a new editor and engine session: the whole history comes
// back, undoing it gives the document the project had before the first edit
// and redoing it the last one, with the engine holding the editor's clips.
#include "app/screens/audio_editor/panel/editor_clip_inspector.h"
#include "app/screens/audio_editor/panel/editor_right_panel.h"
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <set>

namespace tramelo
{
namespace
{
using testing::failureText;

class PersistedUndoReopenTest : public testing::EditorReopenTest
{
protected:
    void writeTone(const std::string& name, double seconds, float frequency)
    {
        const int frames = static_cast<int>(seconds * 44'100.0);
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(
            juce::File((song() / "audio" / name).string()), 2, frames, 44'100.0, [frequency](int, int frame) {
                return 0.4f * std::sin(6.2831853f * frequency * static_cast<float>(frame) / 44'100.0f);
            }));
    }

    // Rows 5 and 9 with these saved clips.
    void writeProject(const char* tracks)
    {
        auto document = Json::parse(R"({
            "version": 6, "name": "Aside", "tempoBpm": 120,
            "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                     {"rowId": 9, "name": "High", "iconId": 4, "kind": "audio"}]})");
        document["tracks"] = Json::parse(tracks);
        std::ofstream(song() / "project.json") << writeJsonText(document);
    }

    // Clip a on row 5 and clip b on row 9, each with its tone.
    void writeTwoClipProject()
    {
        writeTone("a.wav", 1.0, 220.0f);
        writeTone("b.wav", 1.0, 330.0f);
        writeProject(R"([{"clipId": "a", "fileName": "a.wav", "rowId": 5, "offset": 0.0, "sourceTempoBpm": 120},
                         {"clipId": "b", "fileName": "b.wav", "rowId": 9, "offset": 0.5, "sourceTempoBpm": 120}])");
    }

    std::int64_t rowIndex(std::int64_t rowId) const { return Access::rowIndexForId(*state, rowId); }

    // A project of these rows whose one saved clip is this entry, opened anew.
    void openAsideProject(const char* rows, const Json& entry)
    {
        auto document = Json::parse(R"({"version": 6, "name": "Aside", "tempoBpm": 120})");
        document["rows"] = Json::parse(rows);
        document["tracks"] = Json::array({ entry });
        std::ofstream(song() / "project.json") << writeJsonText(document);
        reopenInANewEngineSession();
    }

    // The names of the rows the kept entry under this key stands on.
    std::vector<std::string> rowsHoldingSetAside(const std::string& key) const
    {
        std::vector<std::string> names;
        const auto& rows = state->project().rows;
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (preservedProjectTracksOnRow(state->project(), static_cast<std::int64_t>(i)).contains(key))
                names.push_back(rows[i].name);
        return names;
    }

    std::vector<std::string> recordIds() const
    {
        std::vector<std::string> ids;
        for (const auto& record : state->undoManager().persistableUndoRecords())
            ids.push_back(record->id);
        return ids;
    }

    // Every editor clip is loaded in the engine under an engine id of its own.
    void expectTheEngineHoldsTheEditorsClips()
    {
        std::set<std::int64_t> engineIds;
        for (const auto& clip : state->project().clips)
        {
            EXPECT_TRUE(engineIds.insert(clip->engineClipId).second) << clip->clipId;
            EXPECT_GT(finish(TrameloEngine::getTrackDuration(clip->engineClipId)).value(), 0.0) << clip->clipId;
        }
    }

    template <typename T>
    void step(const char* what, const async::Task<T>& task)
    {
        const auto& outcome = finish(task);
        ASSERT_TRUE(outcome.succeeded()) << what << ": " << failureText(outcome);
    }
};

TEST_F(PersistedUndoReopenTest, EveryStepSurvivesReopeningAndUndoesToTheFirstDocument)
{
    for (const auto* name : { "a", "b", "c", "d", "e", "f", "g", "h", "x" })
        writeTone(std::string(name) + ".wav", 1.0, 200.0f + 50.0f * static_cast<float>(name[0] - 'a'));
    std::ofstream(song() / "project.json") << writeJsonText(Json::parse(R"({
        "version": 6, "name": "Every step", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "High", "iconId": 4, "kind": "audio"},
                 {"rowId": 12, "name": "Extra", "iconId": 1, "kind": "audio"},
                 {"rowId": 14, "name": "Gone", "iconId": 0, "kind": "audio"}],
        "tracks": [{"clipId": "a", "fileName": "a.wav", "rowId": 5, "offset": 0.0, "sourceTempoBpm": 120},
                   {"clipId": "b", "fileName": "b.wav", "rowId": 5, "offset": 1.5, "sourceTempoBpm": 120},
                   {"clipId": "g", "fileName": "g.wav", "rowId": 5, "offset": 3.0, "sourceTempoBpm": 120},
                   {"clipId": "c", "fileName": "c.wav", "rowId": 9, "offset": 0.0, "sourceTempoBpm": 120},
                   {"clipId": "d", "fileName": "d.wav", "rowId": 9, "offset": 1.2, "sourceTempoBpm": 120},
                   {"clipId": "e", "fileName": "e.wav", "rowId": 9, "offset": 2.4, "sourceTempoBpm": 120},
                   {"clipId": "h", "fileName": "h.wav", "rowId": 9, "offset": 3.6, "sourceTempoBpm": 120},
                   {"clipId": "f", "fileName": "f.wav", "rowId": 12, "offset": 0.5, "sourceTempoBpm": 120},
                   {"clipId": "x", "fileName": "x.wav", "rowId": 14, "offset": 0.0, "sourceTempoBpm": 120}]})"));
    startSession();
    ASSERT_EQ(state->project().clips.size(), 9u);
    const auto first = savedDocument();

    step("mute", Access::setRowMutedFromUi(*state, rowIndex(12), true));
    step("solo", Access::setRowSoloedFromUi(*state, rowIndex(5), true));
    step("row layout", Access::renameRowWithUndo(*state, rowIndex(9), "Bass"));
    step("delete one clip", Access::handleDeleteClip(*state, clipIndex("a")));
    step("delete three clips", Access::handleDeleteClips(*state, { clipIndex("c"), clipIndex("d"), clipIndex("h") }));
    step("cut (paste and trim)", Access::handleCutClipAt(*state, clipIndex("b"), 2000.0));
    const auto beforeGlue = state->undoManager().undoDepth();
    step("glue (delete and add)", Access::handleGlueClips(*state, { clipIndex("b"), clipIndex("g") }));
    ASSERT_EQ(state->undoManager().undoDepth(), beforeGlue + 1) << "the glue recorded its step";
    step("stretch", Access::applyExactClipStretch(*state, clipIndex("e"), 1500.0));
    const auto beforeMode = state->undoManager().undoDepth();
    step("stretch mode", Access::enableTempoFollowForProjectAudio(*state, true));
    ASSERT_EQ(state->undoManager().undoDepth(), beforeMode + 1) << "the stretch mode recorded its step";
    step("delete row", Access::deleteRowWithUndo(*state, rowIndex(14)));

    const int depth = state->undoManager().undoDepth();
    ASSERT_EQ(depth, 10);
    const auto ids = recordIds();
    ASSERT_EQ(ids.size(), 10u) << "every step carries a command";
    const auto last = savedDocument();
    ASSERT_NE(last, first);

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(state->undoManager().undoDepth(), depth);
    EXPECT_EQ(recordIds(), ids);
    expectTheEngineHoldsTheEditorsClips();

    for (int i = 0; i < depth; ++i)
    {
        const auto& undone = finish(state->undoManager().undo());
        ASSERT_TRUE(undone.succeeded()) << "undo " << i + 1 << ": " << failureText(undone);
        ASSERT_NE(undone.value(), nullptr) << "undo " << i + 1;
    }
    EXPECT_EQ(writeJsonText(savedDocument()), writeJsonText(first));
    expectTheEngineHoldsTheEditorsClips();

    for (int i = 0; i < depth; ++i)
    {
        const auto& redone = finish(state->undoManager().redo());
        ASSERT_TRUE(redone.succeeded()) << "redo " << i + 1 << ": " << failureText(redone);
        ASSERT_NE(redone.value(), nullptr) << "redo " << i + 1;
    }
    EXPECT_EQ(writeJsonText(savedDocument()), writeJsonText(last));
    expectTheEngineHoldsTheEditorsClips();
}

// The project was saved with no history; two clips deleted after it and the
// newer deletion undone write the history file, and the session ends before
// the next save. The document on disk still holds both clips: the history
// written for the edits it never saw must not reopen beside it: its undo
// would do nothing to a clip the project still has, and its redo delete one.
TEST_F(PersistedUndoReopenTest, AHistoryWrittenAfterTheLastSaveNeverReopensBesideTheOlderDocument)
{
    writeTwoClipProject();
    startSession();
    const auto saved = savedDocument();
    ASSERT_FALSE(jsonFile(song() / "project.json").contains("undoHistory"));

    step("delete a", Access::handleDeleteClip(*state, clipIndex("a")));
    step("delete b", Access::handleDeleteClip(*state, clipIndex("b")));
    step("undo", state->objects().undoCommands->performEditorUndo());
    ASSERT_EQ(state->undoManager().undoDepth(), 1);
    ASSERT_EQ(state->undoManager().redoDepth(), 1);

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->project().clips.size(), 2u) << "the project opens as it was last saved";
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(state->undoManager().redoDepth(), 0);
    EXPECT_EQ(differences(saved, savedDocument()), "");
}

// A save whose recovery copy could not be written has still written the
// document: here one without a history, as its newest step has no command.
// The undos after it must not write the history file ahead of that document:
// it would reopen with a redo of a deletion the document already holds.
TEST_F(PersistedUndoReopenTest, AHistoryIsNotWrittenAheadOfADocumentWhoseRecoveryCopyFailed)
{
    struct InMemoryStep final : EditorUndoAction
    {
        async::Task<> redo() override { return async::Task<>::completed(); }
        async::Task<> undo() override { return async::Task<>::completed(); }
        std::string description() const override { return "In memory"; }
        std::vector<std::string> restorableAudioFileNames() const override { return {}; }
    };
    writeTwoClipProject();
    startSession();
    step("delete a", Access::handleDeleteClip(*state, clipIndex("a")));
    savedDocument();
    ASSERT_TRUE(jsonFile(song() / "project.json").contains("undoHistory"));

    for (const auto* mode : { "checkpoint", "autosave" })
    {
        const auto copies = JsonAudioProjectPersistence::recoveryDirectoryFor(song()) / mode;
        std::filesystem::remove_all(copies);
        std::ofstream(copies) << "not a folder";
    }
    step("in memory", state->undoManager().addWithoutExecute(std::make_shared<InMemoryStep>()));
    const auto& saving = finish(EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true }));
    ASSERT_FALSE(saving.succeeded());
    ASSERT_FALSE(jsonFile(song() / "project.json").contains("undoHistory")) << "the document was written";

    step("undo in memory", state->objects().undoCommands->performEditorUndo());
    step("undo delete a", state->objects().undoCommands->performEditorUndo());
    ASSERT_EQ(state->project().clips.size(), 2u);

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->project().clips.size(), 1u) << "the project opens as it was last written";
    EXPECT_EQ(state->undoManager().undoDepth(), 0);
    EXPECT_EQ(state->undoManager().redoDepth(), 0) << "a redo of the deletion of a clip the document no longer has";
}

// A project saved before rows had kinds, with clip b moved from Bass onto
// Keys as its last step. Opening it gives Keys' MIDI clip an instrument row
// of its own below Keys, and the rows new ids: the step's rows are others
// now, and its undo would put the audio clip on the instrument row. Such a
// history is left out, from the document and from the history file; one
// whose rows kept their places still undoes.
TEST_F(PersistedUndoReopenTest, AHistorySavedBeforeTheRowsMovedInTheirMigrationIsLeftOut)
{
    writeTone("a.wav", 1.0, 220.0f);
    writeTone("b.wav", 1.0, 330.0f);
    const auto history = Json::parse(R"({"schemaVersion": 1, "redo": [], "undo": [
        {"id": "undo_1", "description": "Move clip", "timestampMs": 1,
         "command": {"type": "moveClip", "clipIndex": 1, "clipId": "b",
                     "oldOffset": 2.0, "oldRow": 1, "newOffset": 2.0, "newRow": 0}}]})");
    const auto midiClip = Json::parse(R"({"clipId": "m", "clipType": "midi", "fileName": "notes.wav", "rowIndex": 0,
        "offset": 1.0, "instrumentId": "piano", "midiNotes": [{"id": "n", "pitch": 60}]})");
    const struct
    {
        const char* name;
        bool withMidiClip;
        bool inTheDocument;
        int kept;
    } cases[] = {
        { "rows moved, history in the document", true, true, 0 },
        { "rows moved, history in the file", true, false, 0 },
        { "rows in place", false, true, 1 },
    };
    for (const auto& each : cases)
    {
        SCOPED_TRACE(each.name);
        auto document = Json::parse(R"({"version": 5, "name": "Old", "tempoBpm": 120,
            "rows": [{"rowId": 5, "name": "Keys", "iconId": 2}, {"rowId": 9, "name": "Bass", "iconId": 4}],
            "tracks": [{"clipId": "a", "fileName": "a.wav", "rowId": 5, "rowIndex": 0, "offset": 0.0, "sourceTempoBpm": 120},
                       {"clipId": "b", "fileName": "b.wav", "rowId": 5, "rowIndex": 0, "offset": 2.0, "sourceTempoBpm": 120}]})");
        if (each.withMidiClip)
            document["tracks"].push_back(midiClip);
        std::filesystem::remove_all(song() / ".tramelo_undo");
        if (each.inTheDocument)
            document["undoHistory"] = history;
        else
        {
            std::filesystem::create_directories(song() / ".tramelo_undo");
            std::ofstream(song() / ".tramelo_undo" / "history.json") << writeJsonText(history);
        }
        std::ofstream(song() / "project.json") << writeJsonText(document);
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        const auto rowNames = [this] {
            std::vector<std::string> names;
            for (const auto& row : state->project().rows)
                names.push_back(row.name);
            return names;
        };
        ASSERT_EQ(rowNames().size(), each.withMidiClip ? 3u : 2u);
        EXPECT_EQ(state->undoManager().undoDepth(), each.kept);
        EXPECT_EQ(state->undoManager().redoDepth(), 0);
        if (each.kept == 0)
            continue;
        step("undo", state->objects().undoCommands->performEditorUndo());
        const auto& clip = *state->project().clips[static_cast<std::size_t>(clipIndex("b"))];
        EXPECT_EQ(rowNames()[static_cast<std::size_t>(clip.rowIndex)], "Bass");
    }
}

// A saved move that also shifted the clip's recording alignment takes the
// alignment back with its undo and again with its redo.
TEST_F(PersistedUndoReopenTest, ASavedMoveUndoesAndRedoesTheAlignmentItMoved)
{
    writeTone("a.wav", 1.0, 220.0f);
    auto document = Json::parse(R"({"version": 6, "name": "Aligned", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Low", "kind": "audio"}, {"rowId": 9, "name": "High", "kind": "audio"}],
        "tracks": [{"clipId": "a", "fileName": "a.wav", "rowId": 9, "rowIndex": 1, "offset": 2.0,
                    "alignmentOffsetMs": 35.0}]})");
    document["undoHistory"] = Json::parse(R"({"schemaVersion": 1, "redo": [], "undo": [
        {"id": "undo_1", "description": "Move clip", "timestampMs": 1,
         "command": {"type": "moveClip", "clipIndex": 0, "clipId": "a",
                     "oldOffset": 1.0, "oldRow": 0, "oldAlignmentOffsetMs": 12.0,
                     "newOffset": 2.0, "newRow": 1, "newAlignmentOffsetMs": 35.0}}]})");
    std::ofstream(song() / "project.json") << writeJsonText(document);
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->undoManager().undoDepth(), 1);
    const auto clipNow = [this] { return *state->project().clips.at(static_cast<std::size_t>(clipIndex("a"))); };

    step("undo", state->undoManager().undo());
    EXPECT_DOUBLE_EQ(clipNow().offset, 1.0);
    EXPECT_DOUBLE_EQ(clipNow().alignmentOffsetMs, 12.0);
    step("redo", state->undoManager().redo());
    EXPECT_DOUBLE_EQ(clipNow().offset, 2.0);
    EXPECT_DOUBLE_EQ(clipNow().alignmentOffsetMs, 35.0);
}

// A project saved before rows had kinds whose first row holds only a MIDI
// clip: the migration makes that row an instrument row in place, so the rows
// keep their count. Its saved step moved audio clip b off that row; undone,
// it must not put an audio clip on an instrument row.
TEST_F(PersistedUndoReopenTest, AHistorySavedBeforeARowBecameAnInstrumentRowNeverPutsAudioOnIt)
{
    writeTone("a.wav", 1.0, 220.0f);
    writeTone("b.wav", 1.0, 330.0f);
    auto document = Json::parse(R"({"version": 5, "name": "Old", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Keys", "iconId": 2}, {"rowId": 9, "name": "Bass", "iconId": 4}],
        "tracks": [{"clipId": "m", "clipType": "midi", "fileName": "notes.wav", "rowIndex": 0, "offset": 1.0,
                    "instrumentId": "piano", "midiNotes": [{"id": "n", "pitch": 60}]},
                   {"clipId": "a", "fileName": "a.wav", "rowId": 9, "rowIndex": 1, "offset": 0.0, "sourceTempoBpm": 120},
                   {"clipId": "b", "fileName": "b.wav", "rowId": 9, "rowIndex": 1, "offset": 2.0, "sourceTempoBpm": 120}]})");
    document["undoHistory"] = Json::parse(R"({"schemaVersion": 1, "redo": [], "undo": [
        {"id": "undo_1", "description": "Move clip", "timestampMs": 1,
         "command": {"type": "moveClip", "clipIndex": 2, "clipId": "b",
                     "oldOffset": 2.0, "oldRow": 0, "newOffset": 2.0, "newRow": 1}}]})");
    std::ofstream(song() / "project.json") << writeJsonText(document);
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->project().rows.size(), 2u);
    ASSERT_TRUE(state->project().rows[0].isInstrumentLane());
    if (state->undoManager().undoDepth() == 0)
        return;
    finish(state->objects().undoCommands->performEditorUndo());
    const auto& clip = *state->project().clips[static_cast<std::size_t>(clipIndex("b"))];
    EXPECT_FALSE(state->project().rows[static_cast<std::size_t>(clip.rowIndex)].isInstrumentLane());
}

// A clip whose file went missing after its move loads aside; undoing the
// move still puts it back where it was in the saved project, and never moves
// the clip that now sits at its old list position.
TEST_F(PersistedUndoReopenTest, UndoingAMoveOfAClipSetAsidePlacesItsSavedEntry)
{
    writeTwoClipProject();
    startSession();
    ASSERT_EQ(state->project().clips.size(), 2u);
    step("move", state->clips().handleMoveClips({ { clipIndex("a"), 2500.0, rowIndex(9) } }));
    ASSERT_EQ(state->undoManager().undoDepth(), 1);
    savedDocument();
    std::filesystem::remove(song() / "audio" / "a.wav");

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->project().clips.size(), 1u);
    ASSERT_EQ(state->project().preservedTracks.size(), 1u);
    const auto placeOf = [](const Json& document, const std::string& id) {
        for (const auto& track : document["tracks"])
            if (track.value("clipId", "") == id)
                return std::tuple { track.value("offset", -1.0), track.value("rowId", -1) };
        ADD_FAILURE() << "no saved clip " << id;
        return std::tuple { -1.0, -1 };
    };

    step("undo", state->undoManager().undo());
    auto document = savedDocument();
    EXPECT_EQ(placeOf(document, "a"), std::tuple(0.0, 5));
    EXPECT_EQ(placeOf(document, "b"), std::tuple(0.5, 9));

    step("redo", state->undoManager().redo());
    document = savedDocument();
    EXPECT_EQ(placeOf(document, "a"), std::tuple(2.5, 9));
    EXPECT_EQ(placeOf(document, "b"), std::tuple(0.5, 9));
}

// A clip set aside at the load goes with its row when the row is deleted, so
// its saved entry can never open on the row that took the deleted row's
// place once its audio returns; undoing the deletion, in the session or
// after a reopening, brings the entry back on its row, and the step names
// its file for the save.
TEST_F(PersistedUndoReopenTest, ASetAsideClipLeavesWithItsDeletedRowAndComesBackWithIt)
{
    writeTone("a.wav", 1.0, 220.0f);
    std::ofstream(song() / "project.json") << writeJsonText(Json::parse(R"({
        "version": 6, "name": "Aside", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"},
                 {"rowId": 9, "name": "High", "iconId": 4, "kind": "audio"},
                 {"rowId": 11, "name": "Top", "iconId": 1, "kind": "audio"}],
        "tracks": [{"clipId": "a", "fileName": "a.wav", "rowId": 5, "rowIndex": 0, "offset": 0.0, "sourceTempoBpm": 120},
                   {"clipId": "b", "fileName": "b.wav", "rowId": 9, "rowIndex": 1, "offset": 0.5, "sourceTempoBpm": 120}]})"));
    startSession();
    ASSERT_EQ(state->project().clips.size(), 1u);
    ASSERT_EQ(state->project().preservedTracks.size(), 1u) << "b.wav is missing";
    const auto savedRowOf = [](const Json& document, const std::string& id) -> std::optional<std::int64_t> {
        for (const auto& track : document["tracks"])
            if (track.value("clipId", "") == id)
                return track.value("rowId", std::int64_t { -1 });
        return std::nullopt;
    };
    const auto names = [this] { return state->undoManager().restorableAudioFileNames(); };

    step("delete row", Access::deleteRowWithUndo(*state, rowIndex(9)));
    EXPECT_TRUE(state->project().preservedTracks.empty());
    EXPECT_EQ(savedRowOf(savedDocument(), "b"), std::nullopt) << "the entry left with its row";
    EXPECT_TRUE(names().contains("b.wav")) << "the undo that brings it back names its file";
    step("undo", state->undoManager().undo());
    EXPECT_EQ(savedRowOf(savedDocument(), "b"), 9);
    step("redo", state->undoManager().redo());
    EXPECT_EQ(savedRowOf(savedDocument(), "b"), std::nullopt);

    // The audio returns: the reopened project has no clip b on the row now at its index.
    writeTone("b.wav", 1.0, 330.0f);
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    const auto& clips = state->project().clips;
    EXPECT_TRUE(std::none_of(clips.begin(), clips.end(), [](const auto& clip) { return clip->clipId == "b"; }));
    EXPECT_TRUE(state->project().preservedTracks.empty());
    EXPECT_TRUE(names().contains("b.wav")) << "the reopened step names it too";

    step("undo after reopening", state->undoManager().undo());
    ASSERT_EQ(rowIndex(9), 1);
    EXPECT_EQ(savedRowOf(savedDocument(), "b"), 9);
    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    const auto back = clipIndex("b");
    ASSERT_GE(back, 0);
    EXPECT_EQ(state->project().clips[static_cast<std::size_t>(back)]->rowId, 9) << "on its own row";
}


// One step on one clip per kind, saved, and the clip's media gone at the
// reopening, so the load keeps the clip aside: undoing and redoing the
// rebuilt step writes the clip's saved entry as the step in the session
// wrote the clip (a deletion takes the entry out and brings it back), leaves
// every other clip as it was, and the clip's file stays named by the
// project or by the history.
struct SetAsideStepCase
{
    const char* kind;
    std::function<async::Task<>(AudioEditorScreenState2&, std::int64_t clipIndex)> run;
    std::vector<const char*> fields;          // the saved clip fields the step changes
    std::vector<const char*> projectFields;   // and the project's own
    bool undoneBeforeSaving = false;          // saved on the redo list: redone first after the reopening
};

std::ostream& operator<<(std::ostream& out, const SetAsideStepCase& step)
{
    return out << step.kind;
}

class SetAsideClipStepTest : public PersistedUndoReopenTest, public ::testing::WithParamInterface<SetAsideStepCase>
{
protected:
    // Null when the document has no such clip.
    static Json savedEntry(const Json& document, const std::string& clipId)
    {
        for (const auto& track : document["tracks"])
            if (track.value("clipId", "") == clipId)
                return track;
        return {};
    }

    Json fieldsOf(const Json& document, const std::string& clipId) const
    {
        const auto entry = savedEntry(document, clipId);
        Json fields = Json::object();
        for (const auto* field : GetParam().fields)
            fields[field] = entry.is_object() && entry.contains(field) ? entry[field] : Json();
        for (const auto* field : GetParam().projectFields)
            fields[std::string("project.") + field] = document.contains(field) ? document[field] : Json();
        return fields;
    }

    bool namedByProjectOrHistory(const Json& document, const std::string& fileName) const
    {
        for (const auto& track : document["tracks"])
            if (track.value("fileName", "") == fileName)
                return true;
        const auto names = state->undoManager().restorableAudioFileNames();
        return std::find(names.begin(), names.end(), fileName) != names.end();
    }
};

TEST_P(SetAsideClipStepTest, UndoAndRedoWriteTheEntryOfAClipWhoseMediaWentMissing)
{
    writeTwoClipProject();
    startSession();
    ASSERT_EQ(state->project().clips.size(), 2u);
    const auto first = savedDocument();
    step(GetParam().kind, GetParam().run(*state, clipIndex("b")));
    ASSERT_TRUE(pumpUntil([this] { return state->undoManager().undoDepth() == 1; }, 10'000)) << "the step was recorded";
    const auto last = savedDocument();
    ASSERT_NE(differences(fieldsOf(first, "b"), fieldsOf(last, "b")), "") << "the step changes the clip";
    const bool redoFirst = GetParam().undoneBeforeSaving;
    if (redoFirst)
    {
        step("undo in the session", state->undoManager().undo());
        ASSERT_EQ(differences(fieldsOf(first, "b"), fieldsOf(savedDocument(), "b")), "");
    }
    std::filesystem::remove(song() / "audio" / "b.wav");

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(state->project().clips.size(), 1u);
    ASSERT_EQ(state->project().preservedTracks.size(), 1u) << "b is kept aside";
    ASSERT_EQ(redoFirst ? state->undoManager().redoDepth() : state->undoManager().undoDepth(), 1);

    const auto apply = [this](bool redo) {
        step(redo ? "redo" : "undo", redo ? state->undoManager().redo() : state->undoManager().undo());
    };
    for (const bool redo : { redoFirst, ! redoFirst })
    {
        apply(redo);
        const auto& expected = redo ? last : first;
        const auto document = savedDocument();
        EXPECT_EQ(differences(fieldsOf(expected, "b"), fieldsOf(document, "b")), "") << (redo ? "redo" : "undo");
        EXPECT_EQ(differences(savedEntry(expected, "a"), savedEntry(document, "a")), "") << (redo ? "redo" : "undo");
        EXPECT_TRUE(namedByProjectOrHistory(document, "b.wav")) << (redo ? "redo" : "undo");
    }
}

EditorClipInspector& inspectorOf(AudioEditorScreenState2& editor)
{
    return editor.rightPanel().clipInspector();
}

INSTANTIATE_TEST_SUITE_P(
    EveryClipStepKind, SetAsideClipStepTest,
    ::testing::Values(
        SetAsideStepCase { "moveClip",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               return editor.clips().handleMoveClips({ { index, 2500.0, 0 } });
                           },
                           { "offset", "rowId" } },
        SetAsideStepCase { "clipGain",
                           [](AudioEditorScreenState2& editor, std::int64_t) {
                               inspectorOf(editor).clipGainDragStarted("b");
                               inspectorOf(editor).clipGainDragged("b", 1.0);
                               inspectorOf(editor).clipGainDragEnded("b");
                               return async::Task<>::completed();
                           },
                           { "gain" } },
        SetAsideStepCase { "clipPitch",
                           [](AudioEditorScreenState2& editor, std::int64_t) {
                               inspectorOf(editor).clipPitchDragStarted("b");
                               inspectorOf(editor).clipPitchDragged("b", -5.0);
                               inspectorOf(editor).clipPitchDragEnded("b");
                               return async::Task<>::completed();
                           },
                           { "pitchSemitones" } },
        SetAsideStepCase { "clipReverse",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               return inspectorOf(editor).setAudioClipReversedFromPanel(index, true);
                           },
                           { "isReversed" } },
        SetAsideStepCase { "clipLabel",
                           [](AudioEditorScreenState2& editor, std::int64_t) {
                               return inspectorOf(editor).renameAudioClipFromPanel("b", "Lead");
                           },
                           { "label" } },
        SetAsideStepCase { "clipNormalize",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               return inspectorOf(editor).handleToggleClipNormalize(index, true);
                           },
                           { "normalizeVolume", "normalizeGain" } },
        SetAsideStepCase { "trimClip",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               return AudioEditorScreenState2TestAccess::commitTimelineClipTrim(editor, index, 200.0, 700.0);
                           },
                           { "trimStartMs", "trimEndMs", "offset" } },
        SetAsideStepCase { "clipStretch",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               return AudioEditorScreenState2TestAccess::setClipTempoFollowMode(editor, index, false);
                           },
                           { "stretchToProjectTempo", "tempoStretchPreservePitch", "tempoWarpMode", "sourceTempoBpm" },
                           { "tempoStretchEnabled" } },
        // A drag's steps leave the project's switch to the clips that follow the tempo.
        SetAsideStepCase { "clipStretchDrag",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               editor.clips().handleStretchClipResize(index, 2000.0);
                               return editor.clips().handleStretchClipResizeCommit(index);
                           },
                           { "stretchToProjectTempo", "sourceTempoBpm" },
                           { "tempoStretchEnabled" } },
        SetAsideStepCase { "clipPresenceDelete",
                           [](AudioEditorScreenState2& editor, std::int64_t index) {
                               return AudioEditorScreenState2TestAccess::handleDeleteClip(editor, index);
                           },
                           { "clipId", "fileName", "offset", "rowId" },
                           {},
                           true }),
    [](const ::testing::TestParamInfo<SetAsideStepCase>& info) { return std::string(info.param.kind); });

// A step that adds or removes clips, saved, and media of its clips gone at
// the reopening, so the load keeps those clips aside: undoing and redoing the
// rebuilt step gives the saved entries and the live clips the same step gave
// in the session (the kept entries leave and come back as the step's clips
// would), and every file of the project stays named by the project or the
// history, so no save clears it away.
struct SetAsidePresenceCase
{
    const char* kind;
    // Runs the step in the session; clip answers a clip's index by its id.
    std::function<async::Task<>(AudioEditorScreenState2&, const std::function<std::int64_t(const std::string&)>& clip,
                                const std::filesystem::path& incoming)>
        run;
    std::vector<const char*> missing;   // the files gone at the reopening
    bool undoneBeforeSaving = false;
};

std::ostream& operator<<(std::ostream& out, const SetAsidePresenceCase& step)
{
    return out << step.kind;
}

class SetAsideClipPresenceTest : public PersistedUndoReopenTest,
                                 public ::testing::WithParamInterface<SetAsidePresenceCase>
{
protected:
    // The saved entries by clip id, and their order.
    static std::map<std::string, Json> entriesOf(const Json& document)
    {
        std::map<std::string, Json> entries;
        for (const auto& track : document["tracks"])
            entries[track.value("clipId", "")] = track;
        return entries;
    }

    static std::vector<std::string> orderOf(const Json& document)
    {
        std::vector<std::string> ids;
        for (const auto& track : document["tracks"])
            ids.push_back(track.value("clipId", ""));
        return ids;
    }

    bool isMissing(const std::string& fileName) const
    {
        const auto& gone = GetParam().missing;
        return std::any_of(gone.begin(), gone.end(), [&](const char* name) { return fileName == name; });
    }

    // The clips of the document whose file is there, as live clips, and the
    // others, as kept entries.
    std::pair<std::set<std::string>, std::set<std::string>> liveAndKeptOf(const Json& document) const
    {
        std::pair<std::set<std::string>, std::set<std::string>> split;
        for (const auto& track : document["tracks"])
            (isMissing(track.value("fileName", "")) ? split.second : split.first).insert(track.value("clipId", ""));
        return split;
    }

    std::pair<std::set<std::string>, std::set<std::string>> liveAndKept() const
    {
        std::pair<std::set<std::string>, std::set<std::string>> split;
        for (const auto& clip : state->project().clips)
            split.first.insert(clip->clipId);
        for (const auto& [key, kept] : state->project().preservedTracks)
            split.second.insert(kept.entry.value("clipId", ""));
        return split;
    }

    void expectEveryFileKept(const Json& document, const std::set<std::string>& fileNames, const char* when) const
    {
        const auto names = state->undoManager().restorableAudioFileNames();
        std::set<std::string> named(names.begin(), names.end());
        for (const auto& track : document["tracks"])
            named.insert(track.value("fileName", ""));
        for (const auto& fileName : fileNames)
        {
            EXPECT_TRUE(named.contains(fileName)) << when << ": nothing names " << fileName;
            if (! isMissing(fileName))
                EXPECT_TRUE(std::filesystem::exists(song() / "audio" / fileName)) << when << ": " << fileName;
        }
    }
};

TEST_P(SetAsideClipPresenceTest, UndoAndRedoAfterReopeningKeepTheSessionsClipsAndFiles)
{
    writeTone("a.wav", 1.0, 220.0f);
    writeTone("b.wav", 1.0, 330.0f);
    writeTone("c.wav", 1.0, 440.0f);
    // b carries a comment anchor, which a cut's trim step records.
    writeProject(R"([{"clipId": "a", "fileName": "a.wav", "rowId": 5, "offset": 0.0, "sourceTempoBpm": 120},
                     {"clipId": "b", "fileName": "b.wav", "rowId": 9, "offset": 0.5, "sourceTempoBpm": 120,
                      "commentSource": {"schemaVersion": 1, "anchorId": "b1"}},
                     {"clipId": "c", "fileName": "c.wav", "rowId": 5, "offset": 2.0, "sourceTempoBpm": 120}])");
    const auto incoming = folder.path() / "incoming";
    std::filesystem::create_directories(incoming);
    startSession();
    ASSERT_EQ(state->project().clips.size(), 3u);
    const auto first = savedDocument();
    const auto clip = [this](const std::string& id) { return clipIndex(id); };
    step(GetParam().kind, GetParam().run(*state, clip, incoming));
    ASSERT_TRUE(pumpUntil([this] { return state->undoManager().undoDepth() == 1; }, 10'000)) << "the step was recorded";
    const auto last = savedDocument();
    ASSERT_NE(entriesOf(first), entriesOf(last)) << "the step adds or removes clips";
    std::set<std::string> fileNames;
    for (const auto* document : { &first, &last })
        for (const auto& track : (*document)["tracks"])
            fileNames.insert(track.value("fileName", ""));
    const bool redoFirst = GetParam().undoneBeforeSaving;
    if (redoFirst)
    {
        step("undo in the session", state->undoManager().undo());
        ASSERT_EQ(differences(first, savedDocument()), "");
    }
    for (const auto* gone : GetParam().missing)
        ASSERT_TRUE(std::filesystem::remove(song() / "audio" / gone)) << gone;

    reopenInANewEngineSession();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(liveAndKept(), liveAndKeptOf(redoFirst ? first : last)) << "the missing media's clips are kept aside";
    ASSERT_EQ(redoFirst ? state->undoManager().redoDepth() : state->undoManager().undoDepth(), 1);
    expectEveryFileKept(savedDocument(), fileNames, "reopened");

    for (const bool redo : { redoFirst, ! redoFirst, redoFirst })
    {
        const char* const what = redo ? "redo" : "undo";
        step(what, redo ? state->undoManager().redo() : state->undoManager().undo());
        const auto& expected = redo ? last : first;
        const auto document = savedDocument();
        EXPECT_EQ(differences(Json(entriesOf(expected)), Json(entriesOf(document))), "") << what;
        EXPECT_EQ(orderOf(document), orderOf(expected)) << what;
        EXPECT_EQ(liveAndKept(), liveAndKeptOf(expected)) << what;
        expectEveryFileKept(document, fileNames, what);

        // Media back in place meanwhile: the save still finds each file named.
        for (const auto* gone : GetParam().missing)
            writeTone(gone, 0.5, 550.0f);
        savedDocument();
        for (const auto& fileName : fileNames)
            EXPECT_TRUE(std::filesystem::exists(song() / "audio" / fileName)) << what << ": the save removed " << fileName;
        for (const auto* gone : GetParam().missing)
            ASSERT_TRUE(std::filesystem::remove(song() / "audio" / gone)) << gone;
    }
}

INSTANTIATE_TEST_SUITE_P(
    AddedDeletedAndCutClips, SetAsideClipPresenceTest,
    ::testing::Values(
        SetAsidePresenceCase { "import",
                               [](AudioEditorScreenState2& editor, const auto&, const std::filesystem::path& incoming) {
                                   const auto source = incoming / "d.wav";
                                   EXPECT_TRUE(tramelo_engine::testing::writeTestWav(
                                       juce::File(source.string()), 2, 44'100, 44'100.0,
                                       [](int, int frame) { return 0.3f * std::sin(0.05f * static_cast<float>(frame)); }));
                                   AudioEditorScreenState2TestAccess::AudioFileImport request;
                                   request.file = source;
                                   request.row.index = 1;
                                   request.startMs = 2000.0;
                                   request.uploadMethod = "import";
                                   return AudioEditorScreenState2TestAccess::insertAudioFileOnRow(editor, std::move(request))
                                       .then([](bool) {});
                               },
                               { "d.wav" } },
        SetAsidePresenceCase { "paste",
                               [](AudioEditorScreenState2& editor, const auto& clip, const std::filesystem::path&) {
                                   editor.clips().handleCopyClip(clip("b"));
                                   return editor.clips().handlePasteClipAt(0, 3000.0).then([](bool) {});
                               },
                               { "b.wav" } },
        SetAsidePresenceCase { "deleteClipsOneMissing",
                               [](AudioEditorScreenState2& editor, const auto& clip, const std::filesystem::path&) {
                                   return AudioEditorScreenState2TestAccess::handleDeleteClips(editor, { clip("a"), clip("b") });
                               },
                               { "b.wav" },
                               true },
        SetAsidePresenceCase { "deleteClipsAllMissing",
                               [](AudioEditorScreenState2& editor, const auto& clip, const std::filesystem::path&) {
                                   return AudioEditorScreenState2TestAccess::handleDeleteClips(editor, { clip("a"), clip("b") });
                               },
                               { "a.wav", "b.wav" },
                               true },
        SetAsidePresenceCase { "cut",
                               [](AudioEditorScreenState2& editor, const auto& clip, const std::filesystem::path&) {
                                   return AudioEditorScreenState2TestAccess::handleCutClipAt(editor, clip("b"), 1000.0);
                               },
                               { "b.wav" } }),
    [](const ::testing::TestParamInfo<SetAsidePresenceCase>& info) { return std::string(info.param.kind); });

// A clip set aside at the load stays on the row it opened on through row
// moves, a row put above it, saving and reopening, also when the document's
// rows carried no ids of their own, ids the load could not keep, or the
// clip named a row id no row has. An entry that names its row by the row's
// id is written back as it was read.
TEST_F(PersistedUndoReopenTest, ASetAsideClipStaysOnItsRowThroughRowChangesAndReopening)
{
    using Change = std::function<async::Task<>(AudioEditorScreenState2&)>;
    struct Case
    {
        const char* name;
        const char* rows;
        const char* entry;
        Change change;
        bool entryKeptAsRead;
    };
    const Change none;
    const Change moveMidDown = [](AudioEditorScreenState2& s) { return s.rowCommands().moveRow(1, 2); };
    const Change insertAboveFirst = [](AudioEditorScreenState2& s) { return Access::insertRowAboveWithUndo(s, 0); };
    const std::vector<Case> cases {
        { "rows without ids, row moved", R"([{"name": "Low", "kind": "audio"}, {"name": "Mid", "kind": "instrument"},
              {"name": "Top", "kind": "audio"}])",
          R"({"clipId": "m", "clipType": "midi", "fileName": "m.wav", "rowIndex": 1, "offset": 0.5})", moveMidDown, false },
        { "ids the load replaced", R"([{"rowId": 0, "name": "Low", "kind": "audio"},
              {"rowId": 1, "name": "Mid", "kind": "instrument"}, {"rowId": 2, "name": "Top", "kind": "audio"}])",
          R"({"clipId": "m", "clipType": "midi", "fileName": "m.wav", "rowId": 1, "rowIndex": 1, "offset": 0.5})", none, false },
        { "an id no row has, row inserted above", R"([{"rowId": 5, "name": "Low", "kind": "audio"},
              {"rowId": 9, "name": "Mid", "kind": "instrument"}, {"rowId": 11, "name": "Top", "kind": "audio"}])",
          R"({"clipId": "m", "clipType": "midi", "fileName": "m.wav", "rowId": 7, "rowIndex": 1, "offset": 0.5})",
          insertAboveFirst, false },
        { "its row's id, row moved", R"([{"rowId": 5, "name": "Low", "kind": "audio"},
              {"rowId": 9, "name": "Mid", "kind": "instrument"}, {"rowId": 11, "name": "Top", "kind": "audio"}])",
          R"({"clipId": "m", "clipType": "midi", "fileName": "m.wav", "rowId": 9, "rowIndex": 1, "offset": 0.5})",
          moveMidDown, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto entry = Json::parse(c.entry);
        openAsideProject(c.rows, entry);
        if (HasFatalFailure())
            return;
        // Where the clip opens: the rows its kept entry is found on now.
        const auto rowsOfM = [this] { return rowsHoldingSetAside("m"); };
        const std::vector<std::string> mid { "Mid" };
        EXPECT_EQ(rowsOfM(), mid) << "as opened";
        if (c.change)
            step(c.name, c.change(*state));
        EXPECT_EQ(rowsOfM(), mid) << "after the change";
        const auto saved = savedDocument();
        ASSERT_EQ(saved["tracks"].size(), 1u);
        if (c.entryKeptAsRead)
            EXPECT_EQ(differences(entry, saved["tracks"][0]), "");
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(rowsOfM(), mid) << "reopened";
    }
}

// Row deletions around a set-aside clip: a neighbour's deletion leaves it
// where it stands, its own row's deletion takes it and every undo and redo
// of that moves it with the row, also through saving and reopening. The
// rows here are those the load renumbers or numbers for the first time.
TEST_F(PersistedUndoReopenTest, ASetAsideClipFollowsItsRowThroughDeletionsUndoneAndRedone)
{
    struct Case
    {
        const char* name;
        const char* rows;
        const char* entry;
    };
    const std::vector<Case> cases {
        { "rows without ids", R"([{"name": "Low", "kind": "audio"}, {"name": "Mid", "kind": "instrument"},
              {"name": "Top", "kind": "audio"}])",
          R"({"clipId": "m", "clipType": "midi", "fileName": "m.wav", "rowIndex": 1, "offset": 0.5})" },
        { "ids the load replaced", R"([{"rowId": 0, "name": "Low", "kind": "audio"},
              {"rowId": 1, "name": "Mid", "kind": "instrument"}, {"rowId": 2, "name": "Top", "kind": "audio"}])",
          R"({"clipId": "m", "clipType": "midi", "fileName": "m.wav", "rowId": 1, "rowIndex": 1, "offset": 0.5})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        openAsideProject(c.rows, Json::parse(c.entry));
        if (HasFatalFailure())
            return;
        const auto rowsOfM = [this] { return rowsHoldingSetAside("m"); };
        const auto rowNamed = [this](const std::string& name) {
            const auto& rows = state->project().rows;
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i].name == name)
                    return static_cast<std::int64_t>(i);
            return std::int64_t { -1 };
        };
        const std::vector<std::string> mid { "Mid" };
        const std::vector<std::string> gone;
        step("delete Low", Access::deleteRowWithUndo(*state, rowNamed("Low")));
        EXPECT_EQ(rowsOfM(), mid) << "a neighbour deleted";
        step("undo", state->undoManager().undo());
        EXPECT_EQ(rowsOfM(), mid) << "the neighbour back";
        step("delete Mid", Access::deleteRowWithUndo(*state, rowNamed("Mid")));
        EXPECT_EQ(rowsOfM(), gone) << "its row deleted";
        EXPECT_FALSE(state->project().preservedTracks.contains("m")) << "its row deleted";
        step("undo", state->undoManager().undo());
        EXPECT_EQ(rowsOfM(), mid) << "its row back";
        step("redo", state->undoManager().redo());
        EXPECT_FALSE(state->project().preservedTracks.contains("m")) << "redone";
        EXPECT_EQ(savedDocument()["tracks"].size(), 0u) << "saved with its row gone";
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        step("undo after reopening", state->undoManager().undo());
        EXPECT_EQ(rowsOfM(), mid) << "its row back after reopening";
        step("delete Top", Access::deleteRowWithUndo(*state, rowNamed("Top")));
        EXPECT_EQ(rowsOfM(), mid) << "another neighbour deleted";
        ASSERT_EQ(savedDocument()["tracks"].size(), 1u);
        reopenInANewEngineSession();
        if (HasFatalFailure())
            return;
        EXPECT_EQ(rowsOfM(), mid) << "reopened";
    }
}

} // namespace
} // namespace tramelo
