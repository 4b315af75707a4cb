/*
 * Runs clip edits on an editor state with two rows and a fake engine whose answers a test can
 * change. SetUp gives the default answers and builds the state; a test adds clips, runs an edit
 * and compares the clip list with the recorded engine calls. The state goes before the engine it
 * talks to.
 */
#pragma once

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"
#include "tests/app/screens/audio_editor/editor_test_rows.h"
#include "tests/tramelo_engine/fake_engine_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tramelo::testing
{

// Clip edits of the editor against a fake engine on the real channel: what
// the engine is asked, in which order, and what the clip list holds after
// each edit and its undo.
class EditorClipsFixture : public FakeEngineTest
{
protected:
    void SetUp() override
    {
        FakeEngineTest::SetUp();
        auto services = editorServiceDoubles();
        // The clock stands still, so names stamped with it are known beforehand.
        services.nowMicros = [] { return std::int64_t { 1700000000000000 }; };
        state = std::make_unique<AudioEditorScreenState2>(std::move(services), unansweredDialogs());
        // Loads succeed with 0, sources last 4 seconds and an unload reports one clip gone; a test
        // that unloads two in one call has to answer 2.
        answers["loadClipDetailed"] = success(EncodableValue(0));
        answers["getTrackDuration"] = success(EncodableValue(4.0));
        answers["unloadClips"] = success(EncodableValue(1));
        // Row ids 1 and 2 stand at indices 0 and 1, so a clip added at row 1 gets row id 2.
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::applyRowsToEditorState(*state, { testRow(1), testRow(2) }, false, true)).succeeded());
    }

    void TearDown() override
    {
        state.reset();
        FakeEngineTest::TearDown();
    }

    // With a start of 500 and a trim of 10 to 1010, the clip ends at 1500 ms. A load the engine
    // refuses passes here too, leaving no clip.
    void addClip(std::int64_t row, double startMs, std::chrono::milliseconds trimStart = std::chrono::milliseconds(0),
                 std::chrono::milliseconds trimEnd = std::chrono::milliseconds(1000), std::filesystem::path file = "/media/clip.wav")
    {
        AudioEditorScreenState2TestAccess::AudioClipAdd add;
        add.file = std::move(file);
        add.rowIndex = row;
        add.startMs = startMs;
        add.trimStart = trimStart;
        add.trimEnd = trimEnd;
        add.startWaveform = false;
        ASSERT_TRUE(finish(AudioEditorScreenState2TestAccess::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    }

    std::vector<std::string> clipIds() const
    {
        std::vector<std::string> ids;
        for (const auto& clip : state->project().clips)
            ids.push_back(clip->clipId);
        return ids;
    }

    std::vector<std::string> methodsSince(std::size_t first) const
    {
        std::vector<std::string> methods;
        for (auto i = first; i < calls.size(); ++i)
            methods.push_back(calls[i].method);
        return methods;
    }

    // Against engineLoadedClipIds: the two agree once every edit has ended.
    std::set<std::int64_t> projectEngineClipIds() const
    {
        std::set<std::int64_t> ids;
        for (const auto& clip : state->project().clips)
            ids.insert(clip->engineClipId);
        return ids;
    }

    std::unique_ptr<AudioEditorScreenState2> state;
};

} // namespace tramelo::testing
