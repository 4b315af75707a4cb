// Clip deletion and glue against the real engine plug-in on the virtual
// device, with clips from generated WAV files: a deleted clip leaves the
// engine, and its undo brings it back at its index under its own clip id; a
// glued clip holds the engine's render of the clips it replaces.
#include "tests/app/core/scoped_environment.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

class EditorClipsOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    void SetUp() override
    {
        // Restored clips start their overview decodes: into a cache of the test's own.
        environment.set("XDG_CACHE_HOME", (temporary.path() / "cache").string());
        EditorOnTheEngineTest::SetUp();
        ASSERT_TRUE(finish(Access::reloadRowsFromEngine(*state, false)).succeeded());
        for (int i = 0; i < 5; ++i)
        {
            const auto file = temporary.path() / ("clip" + std::to_string(i) + ".wav");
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

    bool engineHolds(std::int64_t engineClipId)
    {
        return finish(TrameloEngine::getTrackDuration(engineClipId)).value() > 0.0;
    }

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
        {
            EXPECT_TRUE(pumpUntil([this] { return ! Access::waveforms(*state).isOverviewWorkPending(); }, 60'000));
        }
        EditorOnTheEngineTest::TearDown();
    }

    testing::TemporaryFolder temporary;
    testing::ScopedEnvironment environment;
};

TEST_F(EditorClipsOnTheEngineTest, DeletedClipsLeaveTheEngineAndComeBackOnUndo)
{
    const auto before = clipIds();
    for (const auto& clip : state->project().clips)
        ASSERT_TRUE(engineHolds(clip->engineClipId));

    const auto deletedId = state->project().clips[2]->engineClipId;
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 2, 2, 7, -1 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete audio clip");
    EXPECT_EQ(state->project().clips.size(), 4u);
    EXPECT_FALSE(engineHolds(deletedId));

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    EXPECT_TRUE(engineHolds(state->project().clips[2]->engineClipId));

    const auto first = state->project().clips[1]->engineClipId;
    const auto second = state->project().clips[3]->engineClipId;
    ASSERT_TRUE(finish(Access::handleDeleteClips(*state, { 1, 3 })).succeeded());
    EXPECT_EQ(state->undoManager().lastAction()->description(), "Delete clips");
    EXPECT_FALSE(engineHolds(first));
    EXPECT_FALSE(engineHolds(second));
    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    EXPECT_TRUE(engineHolds(state->project().clips[1]->engineClipId));
    EXPECT_TRUE(engineHolds(state->project().clips[3]->engineClipId));
}

TEST_F(EditorClipsOnTheEngineTest, AGluedClipHoldsTheMixOfTheClipsItReplaces)
{
    // Sources: sample f of clip file i is 0.25 sin(0.01 (i + 1) f) at 44.1 kHz.
    const auto source = [](int file, double seconds) {
        return 0.25 * std::sin(seconds * 44'100.0 * 0.01 * (file + 1));
    };
    state->project().projectFolder = temporary.path() / "project";
    state->project().settings.crossfadeMode = "off";   // overlapping clips simply add up
    Access::AudioClipAdd add;
    add.file = temporary.path() / "clip2.wav";
    add.rowIndex = 0;
    add.startMs = 1500.0;
    add.startWaveform = false;
    ASSERT_TRUE(finish(Access::addAudioTrackFromProjectFile(*state, std::move(add))).succeeded());
    const auto before = clipIds();

    // Clip 1 plays 1..2 s and clip 5 1.5..2.5 s; clip 2 (2..3 s), which is
    // not glued, plays inside that span too and must not be heard.
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 5, 1 })).succeeded());
    ASSERT_EQ(state->undoManager().lastAction()->description(), "Glue clips");
    ASSERT_EQ(state->project().clips.size(), 5u);
    const auto glued = state->project().clips.back();
    EXPECT_EQ(glued->file, state->project().projectFolder / "audio" / "glued_1700000000000000.wav");
    EXPECT_EQ(glued->trimEndRequested, std::chrono::milliseconds(1500));
    EXPECT_TRUE(engineHolds(glued->engineClipId));

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(glued->file.string())));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 48'000.0);
    EXPECT_EQ(reader->bitsPerSample, 24u);
    ASSERT_GE(reader->lengthInSamples, 72'000);
    juce::AudioBuffer<float> rendered(static_cast<int>(reader->numChannels), 72'000);
    ASSERT_TRUE(reader->read(&rendered, 0, 72'000, 0, true, true));
    double worst = 0.0;
    for (int frame = 0; frame < 72'000; ++frame)
    {
        // The last output frame of each clip lies past its source's last
        // sample at 44.1 kHz, where the engine's interpolated read ends.
        if (frame == 47'999 || frame == 71'999)
            continue;
        const double t = frame / 48'000.0;
        const double expected = (t < 1.0 ? source(1, t) : 0.0) + (t >= 0.5 ? source(2, t - 0.5) : 0.0);
        for (int channel = 0; channel < rendered.getNumChannels(); ++channel)
            worst = std::max(worst, std::abs(rendered.getSample(channel, frame) - expected));
    }
    EXPECT_LT(worst, 1e-3);

    ASSERT_TRUE(finish(state->undoManager().undo()).succeeded());
    EXPECT_EQ(clipIds(), before);
    for (const auto& clip : state->project().clips)
        EXPECT_TRUE(engineHolds(clip->engineClipId));
}


// The clock names a glue's render, and two glues can read it alike (or a
// clock set back can): the second takes the next free name, so the first
// glued clip, and the undo steps that bring it back, keep their audio.
TEST_F(EditorClipsOnTheEngineTest, ASecondGlueOnTheSameStampLeavesTheFirstRenderAlone)
{
    const auto bytesOf = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const auto audio = temporary.path() / "project" / "audio";
    state->project().projectFolder = temporary.path() / "project";
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 0, 1 })).succeeded());
    const auto first = state->project().clips.back();
    ASSERT_EQ(first->file, audio / "glued_1700000000000000.wav");
    const auto firstRender = bytesOf(first->file);
    ASSERT_GT(firstRender.size(), 44u);

    // Clips 2, 3 and 4 are now at indices 0, 1 and 2.
    ASSERT_TRUE(finish(Access::handleGlueClips(*state, { 0, 1, 2 })).succeeded());
    const auto second = state->project().clips.back();
    EXPECT_EQ(second->file, audio / "glued_1700000000000000_1.wav");
    EXPECT_TRUE(bytesOf(first->file) == firstRender) << "the first glued clip's audio was written over";
    EXPECT_TRUE(engineHolds(second->engineClipId));
}

} // namespace
} // namespace tramelo
