// The capture of the mix on the real engine plug-in and the virtual device:
// the captured file holds what the rows play together, and it plays on its
// own row with its sources silenced.
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

class EditorCaptureMixOnTheEngineTest : public testing::ClipsOnTheEngineTest
{
protected:
    // The tones of the fixture's rows: A (2 s) and B (0.5 s) from 1 s.
    static double tone(double sinceStart) { return 0.25 * std::sin(sinceStart * 44'100.0 * 0.03); }
    static double a(double t) { return t >= 1.0 && t < 3.0 ? tone(t - 1.0) : 0.0; }
    static double b(double t) { return t >= 1.0 && t < 1.5 ? tone(t - 1.0) : 0.0; }

    // The captured file is a 48 kHz, 24-bit WAV whose first 3 s are the mix.
    void expectCaptured(const std::filesystem::path& file, const std::function<double(double)>& mix)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(file.string())));
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->sampleRate, 48'000.0);
        EXPECT_EQ(reader->bitsPerSample, 24u);
        constexpr int frames = 3 * 48'000;
        ASSERT_GE(reader->lengthInSamples, frames);
        juce::AudioBuffer<float> rendered(static_cast<int>(reader->numChannels), frames);
        ASSERT_TRUE(reader->read(&rendered, 0, frames, 0, true, true));
        double worst = 0.0;
        for (int frame = 0; frame < frames; ++frame)
        {
            const double t = frame / 48'000.0;
            // The frames at a clip's edges fall between its source's samples.
            if (std::abs(t - 1.5) * 48'000.0 < 2.0 || std::abs(t - 3.0) * 48'000.0 < 2.0)
                continue;
            for (int channel = 0; channel < rendered.getNumChannels(); ++channel)
                worst = std::max(worst, std::abs(rendered.getSample(channel, frame) - mix(t)));
        }
        EXPECT_LT(worst, 1e-3);
    }
};

TEST_F(EditorCaptureMixOnTheEngineTest, TheCapturedFileIsTheLiveMixAndPlaysWithItsSourcesMuted)
{
    state->project().projectFolder = temporary.path() / "Song";
    ASSERT_TRUE(finish(state->objects().captureMix->handleCaptureMixToTimeline()).succeeded());
    ASSERT_EQ(state->project().rows.size(), 3u);
    ASSERT_EQ(state->project().clips.size(), 3u);
    const auto captured = state->project().clips.back();
    EXPECT_EQ(captured->file, temporary.path() / "Song" / "audio" / "capture_mix_1700000000000000.wav");
    EXPECT_EQ(captured->rowIndex, 2);
    EXPECT_GE(finish(TrameloEngine::getTrackDuration(captured->engineClipId)).value(), 3.0) << "the whole mix, to its end";

    // What the rows play: both tones from 1 s, A alone after B's 0.5 s.
    expectCaptured(captured->file, [](double t) { return a(t) + b(t); });

    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 0, true)).succeeded());
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 1, true)).succeeded());
    EXPECT_LT(loudestWhilePlaying(0, 1.0, 1.4), quiet);
    EXPECT_TRUE(heardWhilePlaying(2, 1.0, 1.4, 0.3)) << "the captured mix sounds on its own row";
}

// The capture holds what is heard: a muted row, or a row under another's
// solo, is left out of it.
TEST_F(EditorCaptureMixOnTheEngineTest, TheCaptureLeavesOutWhatIsNotHeard)
{
    state->project().projectFolder = temporary.path() / "Song";
    struct Case
    {
        const char* name;
        std::function<async::Task<>()> flag;
        std::function<async::Task<>()> unflag;
        std::function<double(double)> heard;
    };
    const std::vector<Case> cases {
        { "B soloed", [&] { return Access::setRowSoloedFromUi(*state, 1, true); },
          [&] { return Access::setRowSoloedFromUi(*state, 1, false); }, b },
        { "A muted", [&] { return Access::setRowMutedFromUi(*state, 0, true); },
          [&] { return Access::setRowMutedFromUi(*state, 0, false); }, b },
        { "B muted", [&] { return Access::setRowMutedFromUi(*state, 1, true); },
          [&] { return Access::setRowMutedFromUi(*state, 1, false); }, a },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(finish(c.flag()).succeeded());
        ASSERT_TRUE(finish(state->objects().captureMix->handleCaptureMixToTimeline()).succeeded());
        const auto captured = state->project().clips.back();
        ASSERT_EQ(captured->label, "Mix Capture");
        expectCaptured(captured->file, c.heard);
        // The next capture would hear this one.
        ASSERT_TRUE(finish(Access::handleDeleteClip(*state, static_cast<std::int64_t>(state->project().clips.size()) - 1)).succeeded());
        ASSERT_TRUE(finish(c.unflag()).succeeded());
    }
}

// The master's effects are in the capture, and so is what they ring with
// after the last clip ends: the clip plays the render to its end.
TEST_F(EditorCaptureMixOnTheEngineTest, TheCaptureKeepsTheMastersDelayToItsEnd)
{
    state->project().projectFolder = temporary.path() / "Song";
    ASSERT_TRUE(finish(TrameloEngine::insertMasterEffect("Delay")).value());
    ASSERT_TRUE(finish(state->objects().captureMix->handleCaptureMixToTimeline()).succeeded());
    const auto captured = state->project().clips.back();
    ASSERT_EQ(captured->label, "Mix Capture");
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(captured->file.string())));
    ASSERT_NE(reader, nullptr);
    const auto length = static_cast<int>(reader->lengthInSamples);
    ASSERT_GT(length, 3 * 48'000 + 4'800) << "the delay's tail follows the last clip";
    juce::AudioBuffer<float> rendered(static_cast<int>(reader->numChannels), length);
    ASSERT_TRUE(reader->read(&rendered, 0, length, 0, true, true));
    EXPECT_GT(rendered.getMagnitude(3 * 48'000 + 480, length - 3 * 48'000 - 480), 0.01) << "echoes after the clips end";
    EXPECT_NEAR(finish(TrameloEngine::getTrackDuration(captured->engineClipId)).value(), length / 48'000.0, 0.01);
}

// The global bypass is a listening comparison: a capture made while it holds
// is the project's mix (here both rows panned hard left), and the bypass
// holds again after it.
TEST_F(EditorCaptureMixOnTheEngineTest, TheCaptureUnderTheGlobalBypassIsTheProjectsMix)
{
    state->project().projectFolder = temporary.path() / "Song";
    for (std::int64_t row = 0; row < 2; ++row)
        ASSERT_TRUE(finish(state->rowCommands().commitRowPanFromUi(row, 0.5, 0.0)).succeeded());
    auto& edits = *state->objects().effectChainEdits;
    ASSERT_TRUE(finish(edits.toggleGlobalFxBypass(true)).succeeded());
    ASSERT_TRUE(finish(state->objects().captureMix->handleCaptureMixToTimeline()).succeeded());
    const auto captured = state->project().clips.back();
    ASSERT_EQ(captured->label, "Mix Capture");
    EXPECT_TRUE(edits.globalFxBypassed());

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(captured->file.string())));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->numChannels, 2u);
    constexpr int frames = 3 * 48'000;
    juce::AudioBuffer<float> rendered(2, frames);
    ASSERT_TRUE(reader->read(&rendered, 0, frames, 0, true, true));
    EXPECT_GT(rendered.getMagnitude(0, 48'000, 48'000), 0.2) << "the rows sound on the left";
    EXPECT_LT(rendered.getMagnitude(1, 0, frames), 1e-3) << "and nothing on the right";
}

// The engine's writer keeps room for the 64-bit form in its header, so a
// render of no frames is longer than a bare header: with none of the
// editor's clips left in the engine (a step that failed half-way), the
// render holds nothing, and no row is made for it.
TEST_F(EditorCaptureMixOnTheEngineTest, ARenderOfNoFramesAddsNoRowAndLeavesNoFile)
{
    state->project().projectFolder = temporary.path() / "Song";
    for (const auto& clip : state->project().clips)
        ASSERT_TRUE(succeeded(finish(TrameloEngine::unloadClipDetailed(clip->engineClipId)).value()));
    state->notices().beginAssistantNoticeCapture(true);
    ASSERT_TRUE(finish(state->objects().captureMix->handleCaptureMixToTimeline()).succeeded());
    const auto notices = state->notices().endAssistantNoticeCapture();
    ASSERT_FALSE(notices.empty());
    EXPECT_EQ(notices.back(), "Could not capture the mix.");
    EXPECT_EQ(state->project().rows.size(), 2u);
    EXPECT_EQ(state->project().clips.size(), 2u);
    std::error_code error;
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path() / "Song" / "audio", error)) << "the empty render is removed";
}

} // namespace
} // namespace tramelo
