// The capture of the mix on the real engine plug-in and the virtual device:
// the captured file holds what the rows play together, and it plays on its
// own row with its sources silenced.
#include "app/screens/audio_editor/editor_capture_mix.h"
#include "tests/app/screens/audio_editor/clips/editor_clips_engine_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tramelo
{
namespace
{
using Access = AudioEditorScreenState2TestAccess;

class EditorCaptureMixOnTheEngineTest : public testing::ClipsOnTheEngineTest
{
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

    // What the rows play: both tones from 1 s, A (2 s) alone after B's 0.5 s.
    const auto tone = [](double sinceStart) { return 0.25 * std::sin(sinceStart * 44'100.0 * 0.03); };
    const auto mix = [&tone](double t) {
        return (t >= 1.0 && t < 3.0 ? tone(t - 1.0) : 0.0) + (t >= 1.0 && t < 1.5 ? tone(t - 1.0) : 0.0);
    };
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(captured->file.string())));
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

    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 0, true)).succeeded());
    ASSERT_TRUE(finish(Access::setRowMutedFromUi(*state, 1, true)).succeeded());
    EXPECT_LT(loudestWhilePlaying(0, 1.0, 1.4), quiet);
    EXPECT_TRUE(heardWhilePlaying(2, 1.0, 1.4, 0.3)) << "the captured mix sounds on its own row";
}

} // namespace
} // namespace tramelo
