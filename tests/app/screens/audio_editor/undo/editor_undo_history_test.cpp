/*
 * Checks how an editor's undo history survives a save and a reopening, including what happens when
 * stored data is damaged or a write is refused. History travels by two routes, the "undoHistory"
 * key in the project document and a separate history.json, and the tests pin which one is used and
 * how much of each list comes back. The fixture supplies the editors, the clock, the write switch
 * and a shared log, and its saveProject and reopen helpers carry a history through disk from one
 * editor to the next. Tests that need odd input skip the save and hand-build the JSON.
 */
#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/project_document_of.h"
#include "tests/app/helpers/project_library_test_fixture.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/scripted_undo_action.h"
#include "tests/support/debug_capture.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{

using Access = AudioEditorScreenState2TestAccess;
using testing::ScriptedUndoAction;
using Strings = std::vector<std::string>;

// Editors on one project folder with a test command kind, "testStep", whose
// steps rebuild into scripted actions named by their record.
class EditorUndoHistoryTest : public testing::ProjectLibraryTest
{
protected:
    // folder() is built on the inherited home path, so the base set-up has to run before the
    // project folder is created.
    void SetUp() override
    {
        ProjectLibraryTest::SetUp();
        fs::create_directories(folder());
    }

    fs::path folder() const { return home / "Song"; }
    fs::path historyFile() const { return folder() / ".tramelo_undo" / "history.json"; }

    // Each editor reads the clock and the write switch through the fixture, so a test can change
    // either one while the editor is open. For the same reason an editor must not outlive the
    // fixture. All editors share one log vector, because the kind's factory captures the shared
    // pointer.
    std::unique_ptr<AudioEditorScreenState2> openEditor()
    {
        auto services = testing::editorServiceDoubles();
        services.nowMicros = [this] { return clockMicros; };
        services.requireProjectSourceWrite = [this] {
            if (refuseWrites)
                throw std::runtime_error("This project is view only.");
        };
        auto editor = std::make_unique<AudioEditorScreenState2>(std::move(services), testing::unansweredDialogs());
        // The folder is set directly and nothing is loaded, so a new editor starts without history
        // even when the folder already holds one.
        editor->project().projectFolder = folder();
        editor->undo().commands().registerKind(
            "testStep", [log = log](const Json& command, const std::string& fallbackDescription) -> EditorUndoActionPtr {
                auto step = std::make_shared<ScriptedUndoAction>(fallbackDescription, log);
                // The rebuilt step gets its command back, since a step without one cannot be
                // written by a later save.
                step->command = command;
                return step;
            });
        return editor;
    }

    // Numbering runs on across calls and across editors, because stepsMade belongs to the fixture:
    // calls for 12, 1 and 3 steps make "step 1" to "step 16". The clock moves 1000 microseconds
    // before each step, so neighbouring steps are one millisecond apart.
    void executeSteps(AudioEditorScreenState2& editor, int count, bool withCommand = true)
    {
        for (int i = 0; i < count; ++i)
        {
            clockMicros += 1000;
            auto step = std::make_shared<ScriptedUndoAction>("step " + std::to_string(++stepsMade), log);
            if (withCommand)
                step->command = Json { { "type", "testStep" }, { "n", stepsMade } };
            awaitTask(editor.undoManager().execute(step));
        }
    }

    // The id and the time are taken as Json so that tests can pass values of the wrong type. A
    // null time leaves the "timestampMs" key out, while a null command is still stored, as an
    // explicit null.
    static Json record(const Json& id, const Json& timestampMs = 1, Json command = { { "type", "testStep" } })
    {
        Json value = { { "id", id }, { "description", "restored" } };
        if (! timestampMs.is_null())
            value["timestampMs"] = timestampMs;
        value["command"] = std::move(command);
        return value;
    }

    // Both lists end with the record nearest the current state: the highest undo number is the
    // next step to undo, and the highest redo number is the next to redo. Tests that trim or cut a
    // list depend on this order.
    static Json historyOf(std::size_t undoCount, std::size_t redoCount = 0)
    {
        Json history = { { "schemaVersion", 1 }, { "undo", Json::array() }, { "redo", Json::array() } };
        for (std::size_t i = 0; i < undoCount; ++i)
            history["undo"].push_back(record("undo_" + std::to_string(i + 1)));
        for (std::size_t i = 0; i < redoCount; ++i)
            history["redo"].push_back(record("redo_" + std::to_string(i + 1)));
        return history;
    }

    // What the writer would save now, written as the project file in the
    // editor's order: the history file emptied before a document without a
    // history, the editor told what was written, then the history file.
    Json saveProject(AudioEditorScreenState2& editor)
    {
        auto document = testing::projectDocumentOf(editor);
        editor.undo().attachToProjectJson(document);
        const bool carriesHistory = document.contains("undoHistory");
        // Emptying comes before the document is written, so that a save interrupted between the
        // two does not leave old steps beside a document they no longer fit.
        if (! carriesHistory)
            awaitTask(editor.undo().clearHistoryFile());
        awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, folder(), document));
        editor.undo().noteDocumentWritten(carriesHistory);
        awaitTask(Access::persistUndoHistory(editor));
        return document;
    }

    // Only what is on disk reaches the new editor, apart from the fixture's clock, log and
    // counters.
    std::unique_ptr<AudioEditorScreenState2> reopen()
    {
        auto editor = openEditor();
        const auto loaded = awaitTask(persistence.loadProjectState(folder()));
        awaitTask(Access::restorePersistedUndoHistory(*editor, loaded.state));
        return editor;
    }

    static Strings ids(const std::vector<ProjectUndoSnapshotRecord>& records)
    {
        Strings list;
        for (const auto& each : records)
            list.push_back(each.id);
        return list;
    }

    // Microseconds, while records and "savedAt" hold milliseconds, hence the division by 1000 in
    // the expectations.
    std::int64_t clockMicros = 1700000000000000;
    int stepsMade = 0;
    bool refuseWrites = false;
    ScriptedUndoAction::Log log = std::make_shared<Strings>();
    JsonAudioProjectPersistence persistence;
    testing::DebugCapture debug;
};

TEST_F(EditorUndoHistoryTest, OnlyTheNewestRunOfCommandedStepsIsWritten)
{
    auto editor = openEditor();
    executeSteps(*editor, 12);
    executeSteps(*editor, 1, false);
    executeSteps(*editor, 3);
    const auto document = saveProject(*editor);
    // Counting back from step 16, the run stops at step 13, which has no command. Steps 14 to 16
    // remain, stored oldest first, and the 12 commanded steps before the gap are left out.
    EXPECT_EQ(document["undoHistory"]["undo"].size(), 3u);
    EXPECT_EQ(document["undoHistory"]["undo"][0]["description"], "step 14");
    EXPECT_EQ(document["undoHistory"]["savedAt"], clockMicros / 1000);
    EXPECT_EQ(readJson(historyFile())["undo"], document["undoHistory"]["undo"]);

    // A newest step without a command leaves nothing to write: the key goes.
    executeSteps(*editor, 1, false);
    // The file stays in place with an empty list, so a later fallback to it finds no steps.
    EXPECT_FALSE(saveProject(*editor).contains("undoHistory"));
    EXPECT_EQ(readJson(historyFile())["undo"], Json::array());
}

TEST_F(EditorUndoHistoryTest, ARedoListOfThirtyOneIsWrittenAsItsLastThirty)
{
    auto editor = openEditor();
    std::vector<ProjectUndoSnapshotRecord> redo;
    for (int i = 1; i <= 31; ++i)
        redo.push_back(ProjectUndoSnapshotRecord::fromJson(record("redo_" + std::to_string(i)), 0));
    editor->undoManager().restoreCommandHistory(
        [this](const ProjectUndoSnapshotRecord& each) { return std::make_shared<ScriptedUndoAction>(each.id, log); }, redo, {});
    const auto document = saveProject(*editor);
    ASSERT_EQ(document["undoHistory"]["redo"].size(), 30u);
    // Of 31 records the first is dropped. It is the one furthest from being redone, so the
    // remaining steps can still be redone in sequence.
    EXPECT_EQ(document["undoHistory"]["redo"][0]["id"], "redo_2");
    EXPECT_EQ(readJson(historyFile())["redo"].size(), 30u);
}

TEST_F(EditorUndoHistoryTest, ClosingAndReopeningKeepsTheStepsWithTheirIdsAndTimes)
{
    auto first = openEditor();
    executeSteps(*first, 32);
    awaitTask(first->undoManager().undoSteps(2));
    saveProject(*first);
    const auto undoBefore = first->undoManager().undoHistoryNewestFirst();
    const auto redoBefore = first->undoManager().redoHistoryNewestFirst();
    // The 30-step limit already applies while editing: of 32 steps, 3 to 32 are kept, and undoing
    // two leaves 3 to 30 to undo and 31 and 32 to redo.
    ASSERT_EQ(undoBefore.size(), 28u);

    int notifications = 0;
    auto second = openEditor();
    // Listening starts before the restore, so a notification sent by the restore itself would be
    // counted.
    const auto subscription = second->undoManager().listen([&notifications] { ++notifications; });
    const auto loaded = awaitTask(persistence.loadProjectState(folder()));
    awaitTask(Access::restorePersistedUndoHistory(*second, loaded.state));
    EXPECT_EQ(second->undoManager().undoHistoryNewestFirst(), undoBefore);
    EXPECT_EQ(second->undoManager().redoHistoryNewestFirst(), redoBefore);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(second->undoManager().lastAction(), nullptr);

    // The first editor wrote to this same log. Clearing the vector in place keeps the pointer that
    // the second editor's steps hold valid.
    log->clear();
    EXPECT_EQ(awaitTask(second->undoManager().undo())->description(), "step 30");
    EXPECT_EQ(awaitTask(second->undoManager().redo())->description(), "step 30");
    EXPECT_EQ(awaitTask(second->undoManager().redo())->description(), "step 31");
    EXPECT_EQ(*log, (Strings { "undo step 30", "redo step 30", "redo step 31" }));

    // A step recorded after the reopening never reuses a restored id.
    clockMicros = 1700000000000000;
    executeSteps(*second, 1);
    const auto newest = second->undoManager().undoHistoryNewestFirst();
    EXPECT_GT(newest[0].id, newest[1].id);
}

TEST_F(EditorUndoHistoryTest, ThirtyFiveStepsReopenAsTheNewestThirtyAlsoFromTheHistoryFileAlone)
{
    auto first = openEditor();
    executeSteps(*first, 35);
    saveProject(*first);
    const auto saved = ids(first->undoManager().undoHistoryNewestFirst());
    EXPECT_EQ(reopen()->undoManager().undoDepth(), 30);

    // Without "undoHistory" in the project (an older writer), the history file serves.
    auto document = readJson(folder() / "project.json");
    document.erase("undoHistory");
    // This writes the document alone and leaves history.json as saveProject made it, holding steps
    // 6 to 35.
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, folder(), document));
    const auto fromFile = reopen();
    EXPECT_EQ(ids(fromFile->undoManager().undoHistoryNewestFirst()), saved);
}

TEST_F(EditorUndoHistoryTest, TwoEmptyListsInTheProjectFallBackToTheHistoryFile)
{
    writeText(historyFile(), encodeJsonText(historyOf(2, 1)));
    auto editor = openEditor();
    // The key is present here but holds no records, which has to count the same as a missing key.
    awaitTask(Access::restorePersistedUndoHistory(*editor, { { "undoHistory", historyOf(0) } }));
    EXPECT_EQ(editor->undoManager().undoDepth(), 2);
    EXPECT_EQ(editor->undoManager().redoDepth(), 1);
    EXPECT_TRUE(editor->undoManager().canUndo());
}

// A save whose newest step has no command writes no history into the
// document and empties the history file first. A disk that fails that write
// still lets the older file go: kept, it would reopen as the document's
// history, and undo would apply its steps over the one never saved.
TEST_F(EditorUndoHistoryTest, AHistoryFileTheSaveCouldNotEmptyNeverReopensBesideTheNewerDocument)
{
    auto editor = openEditor();
    executeSteps(*editor, 2);
    saveProject(*editor);
    executeSteps(*editor, 1, false);

    // Only writes inside the undo folder fail. Removing a file there still works, and so does
    // writing the project document, which lies outside it.
    fileSystem.before = [undoFolder = historyFile().parent_path()](const std::string& operation, const fs::path& path) {
        if (operation == "writeFile" && isWithin(undoFolder, path))
            throw FileSystemError("injected", path, EIO);
    };
    // The steps of saveProject are spelled out because this save ends once the document is
    // written, with no later write of the history file that could hide the leftover.
    auto document = testing::projectDocumentOf(*editor);
    editor->undo().attachToProjectJson(document);
    ASSERT_FALSE(document.contains("undoHistory"));
    // The injected error must not escape from this call, or the document below would never be
    // saved.
    awaitTask(editor->undo().clearHistoryFile());
    awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, folder(), document));
    // The disk works again before the reopening, so the empty history cannot be put down to a
    // failing file system.
    fileSystem.before = nullptr;

    const auto reopened = reopen();
    EXPECT_EQ(reopened->undoManager().undoDepth(), 0);
    EXPECT_FALSE(reopened->undoManager().canUndo());
}

TEST_F(EditorUndoHistoryTest, RecordsAreReadLoosely)
{
    Json history = historyOf(0);
    // Read from the end, 42, "fraction" and "no time" are restored and the plain string is passed
    // over without ending the run. "TestStep" differs from the registered kind in case, so it is
    // unknown and stops the run. "older" lies beyond it and is lost although its own command is
    // valid.
    history["undo"] = Json::array({ record("oldest", 2), record("no command", 3, nullptr), record("older", 2),
                                    record("unknown", 4, { { "type", "TestStep" } }), record("no time", nullptr),
                                    record("fraction", 1.9), "not a record", record(42, 7) });
    history["redo"] = Json::array({ record("redo far", 2), record("redo unknown", 4, { { "type", "TestStep" } }),
                                    record("redo next", 2) });
    auto editor = openEditor();
    awaitTask(Access::restorePersistedUndoHistory(*editor, { { "undoHistory", history } }));
    // A step without a command, or of an unknown kind, ends the restored run:
    // the steps beyond it could only be replayed over its change.
    EXPECT_EQ(ids(editor->undoManager().redoHistoryNewestFirst()), Strings { "redo next" });
    const auto restored = editor->undoManager().undoHistoryNewestFirst();
    ASSERT_EQ(restored.size(), 3u);
    EXPECT_EQ(restored[2].id, "no time");
    // A missing time is filled with the current clock, and below, the fraction 1.9 is cut to 1 and
    // the numeric id 42 becomes text.
    EXPECT_EQ(restored[2].timestampMs, clockMicros / 1000);
    EXPECT_EQ(restored[1].timestampMs, 1);
    EXPECT_EQ(restored[0].id, "42");
    EXPECT_EQ(restored[0].description, "restored");
}

TEST_F(EditorUndoHistoryTest, AHostileHistorySkipsTheRestoreAndTheProjectStillOpens)
{
    Json deep = { { "type", "testStep" } };
    for (int level = 0; level < 100; ++level)
        deep = Json { { "type", "compound" }, { "inner", deep } };
    // The first record is valid by itself, so a depth of 0 shows that one over-nested command
    // discards the whole list.
    const auto deepHistory = Json { { "undo", Json::array({ record("undo_1"), record("undo_2", 1, deep) }) } };

    struct Case
    {
        const char* name;
        Json projectHistory;
        std::int64_t historyFileBytes;   // a padded history.json when above 0
    };
    for (const auto& c : { Case { "10,000 records", historyOf(10000), 0 }, Case { "a command nested 100 levels", deepHistory, 0 },
                           Case { "an oversized history file", Json(), ProjectUndoHistoryStore::maxHistoryBytes + 1 } })
    {
        SCOPED_TRACE(c.name);
        Json document = { { "version", 6 }, { "projectName", "Song" } };
        if (! c.projectHistory.is_null())
            document["undoHistory"] = c.projectHistory;
        awaitTask(persistence.saveProjectState(AudioProjectSaveMode::autosave, folder(), document));
        // Each case gets a single source of history; a file left by an earlier pass could
        // otherwise serve as the fallback.
        fs::remove_all(folder() / ".tramelo_undo");
        if (c.historyFileBytes > 0)
        {
            auto text = encodeJsonText(historyOf(1));
            // Trailing spaces keep the JSON valid, so the size, one byte over the limit, is the
            // only reason to refuse it. The subtraction is unsigned, so the text must be shorter
            // than the requested size.
            text += std::string(static_cast<std::size_t>(c.historyFileBytes) - text.size(), ' ');
            writeText(historyFile(), text);
        }

        const auto loaded = awaitTask(persistence.loadProjectState(folder()));
        EXPECT_EQ(loaded.state["projectName"], "Song");
        auto editor = openEditor();
        // Counted after loading and opening, so the one extra line expected below comes from the
        // restore.
        const auto before = debug.lines().size();
        EXPECT_NO_THROW(awaitTask(Access::restorePersistedUndoHistory(*editor, loaded.state)));
        EXPECT_EQ(editor->undoManager().undoDepth(), 0);
        const auto lines = debug.lines();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(lines.back().starts_with("Project undo history restore skipped: ")) << lines.back();
    }
}

// A value of the wrong type where a reader casts (a warp mode that is a
// number) ends the restore of the whole history; the project stays open.
TEST_F(EditorUndoHistoryTest, ACommandWithAValueOfTheWrongTypeStopsTheRestoreOnly)
{
    auto history = historyOf(2);
    history["undo"].push_back(record("undo_3", 1, { { "type", "tempoStretchUiMode" },
                                                    { "after", { { "clipSnapshots", { { "0", { { "tempoWarpMode", 5 } } } } } } } }));
    auto editor = openEditor();
    const auto before = debug.lines().size();
    EXPECT_NO_THROW(awaitTask(Access::restorePersistedUndoHistory(*editor, Json { { "undoHistory", history } })));
    EXPECT_EQ(editor->undoManager().undoDepth(), 0);
    const auto lines = debug.lines();
    // An unknown kind as the newest step would also leave a depth of 0, so the logged line is what
    // shows that the restore was abandoned.
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_TRUE(lines.back().starts_with("Project undo history restore skipped: ")) << lines.back();

    // Without the ill-typed step the same history restores.
    history["undo"].erase(2);
    awaitTask(Access::restorePersistedUndoHistory(*editor, Json { { "undoHistory", history } }));
    EXPECT_EQ(editor->undoManager().undoDepth(), 2);
}

TEST_F(EditorUndoHistoryTest, ARestoreKeepsTheNewestThirtyOfEachList)
{
    writeText(historyFile(), encodeJsonText(historyOf(35, 31)));
    auto editor = openEditor();
    awaitTask(Access::restorePersistedUndoHistory(*editor, Json::object()));
    EXPECT_EQ(editor->undoManager().undoDepth(), 30);
    // The list is newest first, so back() is the oldest step kept: 35 records less the first five
    // leaves undo_6 to undo_35.
    EXPECT_EQ(editor->undoManager().undoHistoryNewestFirst().back().id, "undo_6");
    EXPECT_EQ(editor->undoManager().redoDepth(), 30);
}

TEST_F(EditorUndoHistoryTest, ASaveThatCannotHappenIsADebugLineOnly)
{
    auto editor = openEditor();
    executeSteps(*editor, 2);
    // Beside a document that carries the history, as after a save.
    editor->undo().noteDocumentWritten(true);

    refuseWrites = true;
    // The exception thrown by the write check has to be caught inside the save, with its message
    // ending up in the debug line.
    awaitTask(Access::persistUndoHistory(*editor));
    EXPECT_FALSE(fs::exists(historyFile()));
    EXPECT_EQ(debug.lines().back(), "Project undo history save skipped: This project is view only.");

    refuseWrites = false;
    // With no folder there is nowhere to write. Only the start of the message is compared, as the
    // rest depends on the error raised.
    editor->project().projectFolder.clear();
    awaitTask(Access::persistUndoHistory(*editor));
    EXPECT_TRUE(debug.lines().back().starts_with("Project undo history save skipped: ")) << debug.lines().back();

    // A project that may not change is not written, and nothing is logged.
    editor->project().projectFolder = folder();
    // The folder is valid and writes are allowed again, so this flag alone holds the save back. It
    // counts as a normal state, not a failed save, hence the unchanged line count.
    editor->setCanMutateProject(false);
    const auto lines = debug.lines().size();
    awaitTask(Access::persistUndoHistory(*editor));
    EXPECT_FALSE(fs::exists(historyFile()));
    EXPECT_EQ(debug.lines().size(), lines);
}

} // namespace
} // namespace tramelo
