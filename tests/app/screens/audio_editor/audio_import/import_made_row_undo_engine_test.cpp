// Imports undone and redone on the engine: a redo puts its clip back on its
// own row or nowhere, and an undo asked while an import runs takes that import.
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "tests/app/ffmpeg/crafted_media_files.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

class ImportMadeRowUndoTest : public testing::EditorReopenTest
{
protected:
    bool importFile(const std::string& name, std::optional<std::int64_t> row = {})
    {
        EditorAudioImport::InsertOptions options;
        options.row = row;
        options.timeMs = 0.0;
        const auto& outcome = finish(state->clips().audioImport().insertAudioFileAtTimeline(make.toneWav(name, 0.5), options));
        EXPECT_TRUE(outcome.succeeded()) << testing::failureText(outcome);
        return outcome.succeeded() && outcome.value();
    }

    std::vector<std::int64_t> rowIds() const
    {
        std::vector<std::int64_t> ids;
        for (const auto& row : state->project().rows)
            ids.push_back(row.rowId);
        return ids;
    }

    // Each clip's id and the id of the row it is on.
    std::map<std::string, std::int64_t> clipRows() const
    {
        std::map<std::string, std::int64_t> rows;
        for (const auto& clip : state->project().clips)
            rows[clip->clipId] = clip->rowId;
        return rows;
    }

    void walk(bool undo, int steps)
    {
        for (int i = 0; i < steps; ++i)
        {
            const auto& outcome = finish(undo ? state->undoManager().undo() : state->undoManager().redo());
            ASSERT_TRUE(outcome.succeeded()) << (undo ? "undo " : "redo ") << i + 1 << ": " << testing::failureText(outcome);
        }
    }

    testing::CraftedMediaFiles make { folder.path() / "incoming" };
};

// A redo names its clip's row by id: when that row is gone, the clip is not
// dropped onto whichever row now stands at its old place.
TEST_F(ImportMadeRowUndoTest, ARedoWhoseRowIsGoneFailsInsteadOfLandingOnTheRowNowInItsPlace)
{
    std::ofstream(song() / "project.json") << R"({"version": 6, "name": "Gone row", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "A", "iconId": 0, "kind": "audio"},
                 {"rowId": 6, "name": "B", "iconId": 0, "kind": "audio"},
                 {"rowId": 7, "name": "C", "iconId": 0, "kind": "audio"}], "tracks": []})";
    startSession();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(importFile("OnC.wav", 2));
    ASSERT_TRUE(importFile("OnB.wav", 1));
    walk(true, 1);
    if (HasFatalFailure())
        return;
    // B goes by a way that records no step: C now stands at B's old place.
    ASSERT_TRUE(finish(Access::deleteRow(*state, 1)).value());
    ASSERT_EQ(rowIds(), (std::vector<std::int64_t> { 5, 7 }));

    const auto& redone = finish(state->undoManager().redo());
    ASSERT_FALSE(redone.succeeded());
    EXPECT_NE(testing::failureText(redone).find("clip_restore_row_missing"), std::string::npos) << testing::failureText(redone);
    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips.front()->rowId, 7);
    EXPECT_EQ(rowIds(), (std::vector<std::int64_t> { 5, 7 }));
}

// An undo asked while an import that had to make its row is still adding its
// clip waits for the import and takes it back, not the step before it, and
// leaves the import to redo.
TEST_F(ImportMadeRowUndoTest, AnUndoAskedWhileAnImportAddsItsClipTakesThatImportBack)
{
    std::ofstream(song() / "project.json") << R"({"version": 6, "name": "Busy import", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "A", "iconId": 0, "kind": "audio"}], "tracks": []})";
    startSession();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(importFile("One.wav", 0));
    ASSERT_EQ(state->undoManager().undoDepth(), 1);

    EditorAudioImport::InsertOptions options;
    options.timeMs = 0.0;
    const auto importing = state->clips().audioImport().insertAudioFileAtTimeline(make.toneWav("Two.wav", 0.5), options);
    ASSERT_TRUE(pumpUntil([&] { return rowIds().size() == 2 && state->undoManager().anyStepUnderWay(); }));
    const auto undoing = state->undoManager().undo();
    finish(importing);
    ASSERT_TRUE(finish(undoing).succeeded()) << testing::failureText(undoing.outcome());

    ASSERT_EQ(state->project().clips.size(), 1u);
    EXPECT_EQ(state->project().clips.front()->rowId, 5) << "the first import stays";
    EXPECT_EQ(state->undoManager().undoDepth(), 1);
    EXPECT_EQ(state->undoManager().redoDepth(), 1);
}

} // namespace
} // namespace tramelo
