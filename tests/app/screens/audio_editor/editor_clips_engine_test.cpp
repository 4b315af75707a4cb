// Clip deletion against the real engine plug-in on the virtual device, with
// clips from generated WAV files: a deleted clip leaves the engine, and its
// undo brings it back at its index under its own clip id.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

// Each test starts with five clips on row 0, one second apart, so list index i is also the clip
// starting at i * 1000 ms. Expectations are checked on two sides: the project's clip list and the
// engine's own answer for an engine clip id.
class EditorClipsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    // A failed ASSERT here keeps the test body from running, but TearDown still runs.
    void SetUp() override
    {
        // Restored clips start their overview decodes: into a cache of the test's own.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        // Runs after the cache variable is set, so that the editor state never sees the user's own
        // cache folder.
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        for (int i = 0; i < 5; ++i)
        {
            const auto file = temporary.path() / ("clip" + std::to_string(i) + ".wav");
            // The sine advances by 0.01 * (i + 1) radians a frame, 0.01 for clip 0 and 0.05 for
            // clip 4, so no two files hold the same audio.
            ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, 44'100, 44'100.0,
                                                              [i](int, int frame) {
                                                                  return 0.25f * std::sin(static_cast<float>(frame) * 0.01f * static_cast<float>(i + 1));
                                                              }));
            Access::AudioClipAdd add;
            add.file = file;
            add.rowIndex = 0;
            add.startMs = i * 1000.0;
            add.startWaveform = false;
            ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
        }
        ASSERT_EQ(state->project().clips.size(), 5u);
    }

    // Takes a duration above zero as the sign that the engine has the clip loaded.
    bool engineHolds(std::int64_t engineClipId)
    {
        return finish(TrameloEngine::getTrackDuration(engineClipId)).value() > 0.0;
    }

    // Ids come in list order, so comparing two results checks identity and position together.
    std::vector<std::string> clipIds() const
    {
        std::vector<std::string> ids;
        for (const auto& clip : state->project().clips)
            ids.push_back(clip->clipId);
        return ids;
    }

    void TearDown() override
    {
        // The waveform decodes still running are let finish; on a loaded
        // machine five of them can take a while.
        if (state != nullptr)
            EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
        EditorOnTheEngineTest::TearDown();
    }

    // Declared before environment and so destroyed after it, as members go in reverse order.
    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(EditorClipsOnTheEngineTest, DeletedClipsLeaveTheEngineAndComeBackOnUndo)
{
    const auto before = clipIds();
    for (const auto& clip : state->project().clips)
        ASSERT_TRUE(engineHolds(clip->engineClipId));

    // Copied before the delete, since afterwards index 2 names the next clip.
    const auto deletedId = state->project().clips[2]->engineClipId;
    // The repeated 2 counts once, and 7 and -1 lie outside the five clips, so one clip goes.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 2, 2, 7, -1 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete audio clip");
    EXPECT_EQ(state->project().clips.size(), 4u);
    EXPECT_FALSE(engineHolds(deletedId));

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    // The engine id is read again from the list, because a restored clip need not get its old one
    // back.
    EXPECT_TRUE(engineHolds(state->project().clips[2]->engineClipId));

    const auto first = state->project().clips[1]->engineClipId;
    const auto second = state->project().clips[3]->engineClipId;
    // Both indices mean the list before the delete. Removing 1 first would shift the old clip 3 to
    // index 2.
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 1, 3 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete clips");
    EXPECT_FALSE(engineHolds(first));
    EXPECT_FALSE(engineHolds(second));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    EXPECT_TRUE(engineHolds(state->project().clips[1]->engineClipId));
    EXPECT_TRUE(engineHolds(state->project().clips[3]->engineClipId));
}

} // namespace
} // namespace tramelo
