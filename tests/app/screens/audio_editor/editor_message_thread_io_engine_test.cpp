// The editor's file work runs on workers: from opening a project to its
// autosave, no step touches the disk, the network or a child process on the
// message thread itself, on the engine plug-in as the program runs it.
#include "app/screens/audio_editor/undo/editor_undo_commands.h"
#include "tests/app/screens/audio_editor/save/editor_save_test_access.h"
#include "tests/app/screens/audio_editor/undo/editor_reopen_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/blocking_call_probe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using testing::failureText;
using testing::ScopedBlockingCallWatch;

// Adds to the reopen fixture a way to write media and a readable list of the calls a watch has
// caught.
class EditorMessageThreadIoTest : public testing::EditorReopenTest
{
protected:
    // One second of a 220 Hz sine: 44,100 frames at 44,100 Hz. The channel is ignored, so both
    // sides carry the same signal.
    void writeTone(const std::filesystem::path& file)
    {
        ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, 44'100, 44'100.0, [](int, int frame) {
            return 0.4f * std::sin(6.2831853f * 220.0f * static_cast<float>(frame) / 44'100.0f);
        }));
    }

    std::string listed(const std::vector<std::string>& calls) const
    {
        std::string text;
        for (const auto& call : calls)
            text += "\n  " + call;
        return text;
    }
};

// The steps share one state and build on one another: the import needs the opened project, and
// undo and redo work on the step the deletion left.
TEST_F(EditorMessageThreadIoTest, NoStepFromOpeningToAutosaveTouchesTheDiskOnTheMessageThread)
{
    if (! ScopedBlockingCallWatch::available())
        GTEST_SKIP() << "the sanitizers keep the C library's calls to themselves";
    writeTone(song() / "audio" / "a.wav");
    writeTone(folder.path() / "outside.wav");
    // The stream is a temporary, closed at the end of this statement, so the whole document is on
    // disk before the open step reads it.
    std::ofstream(song() / "project.json") << writeJsonText(Json::parse(R"({
        "version": 6, "name": "Steps", "tempoBpm": 120,
        "rows": [{"rowId": 5, "name": "Low", "iconId": 2, "kind": "audio"}],
        "tracks": [{"clipId": "a", "fileName": "a.wav", "rowId": 5, "offset": 0.0, "sourceTempoBpm": 120}]})"));

    using Step = std::function<async::Task<>()>;
    // Drops the differing result types so that the steps fit one function type. The task is taken
    // by value and so lives in the coroutine's frame until it has been awaited.
    const auto done = [](auto task) -> async::Task<> { co_await task; };
    const std::vector<std::pair<const char*, Step>> steps = {
        { "open", [&] { return done(state->loadProjectIfAny()); } },
        { "import", [&] {
             // Clip a fills 0 to 1000 ms, so a start at 2000 ms keeps the import clear of it.
             Access::AudioFileImport import;
             import.file = folder.path() / "outside.wav";
             import.startMs = 2000.0;
             return done(Access::insertAudioFileOnRow(*state, std::move(import)));
         } },
        { "delete", [&] { return Access::handleDeleteClip(*state, 0); } },
        { "undo", [&] { return state->objects().undoCommands->performEditorUndo(); } },
        { "redo", [&] { return state->objects().undoCommands->performEditorRedo(); } },
        { "save", [&] { return EditorSaveTestAccess::saveProject(*state, { .propagateFailure = true }); } },
        { "autosave", [&] {
             // Marked again after the save step, so that the autosave has a change to write.
             EditorSaveTestAccess::markProjectDirty(*state);
             return EditorSaveTestAccess::performAutosaveWrite(*state);
         } },
    };

    // Runs before the first watch exists, so its own calls are not counted.
    ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
    for (const auto& [name, run] : steps)
    {
        // A new watch per step charges a call to the step that made it.
        ScopedBlockingCallWatch watch;
        const auto& outcome = finish(run());
        ASSERT_TRUE(outcome.succeeded()) << name << ": " << failureText(outcome);
        if (std::string(name) == "open")
            state->fields().startup.editorSessionReady = true;
        // An EXPECT, so later steps still run and report their calls; a step that fails outright
        // stops the test above, since the next ones build on it.
        EXPECT_TRUE(watch.calls().empty()) << name << " on the message thread:" << listed(watch.calls());
    }
    // One saved clip and one import, then delete, undo and redo: 1 + 1 - 1 + 1 - 1 = 1.
    EXPECT_EQ(state->project().clips.size(), 1u) << "the import stayed, the deleted clip is gone again";
}

} // namespace
} // namespace tramelo
