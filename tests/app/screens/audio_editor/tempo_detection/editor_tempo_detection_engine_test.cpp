// Clip tempo detection on the real engine plug-in: generated click tracks
// are decoded by the engine at 16 kHz and detected on a worker.
#include "app/helpers/tempo/tempo_detection.h"
#include "tests/app/screens/audio_editor/editor_engine_plugin_fixture.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>

namespace tramelo
{
namespace
{
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr double fileRate = 44100.0;

struct ClickShape
{
    int channels = 2;
    double rate = fileRate;
    int bits = 16;
    // Replaces a sample; the click's value otherwise.
    std::function<float(int frame, float click)> damage;
};

class EditorTempoDetectionOnTheEngineTest : public testing::EditorOnTheEngineTest
{
protected:
    // A WAV of clicks (6 ms of decaying noise) on every beat, stereo 44.1 kHz unless shaped.
    std::filesystem::path clickTrack(const std::string& name, double bpm, double seconds, ClickShape shape = {})
    {
        const auto file = temporary.path() / name;
        const double period = 60.0 / bpm;
        const double rate = shape.rate;
        EXPECT_TRUE(tramelo_engine::testing::writeTestWav(
            juce::File(file.string()), shape.channels, static_cast<int>(seconds * rate), rate,
            [period, rate, damaged = shape.damage](int, int frame) {
                const double t = frame / rate;
                const double sinceBeat = std::fmod(t, period);
                float click = 0.0f;
                if (sinceBeat <= 0.006)
                {
                    auto noise = static_cast<std::uint32_t>(frame) * 2654435761u;
                    noise ^= noise >> 13;
                    const float white = static_cast<float>(noise & 0xFFFF) / 32768.0f - 1.0f;
                    click = 0.8f * white * static_cast<float>(std::exp(-sinceBeat * 600.0));
                }
                return damaged ? damaged(frame, click) : click;
            },
            shape.bits));
        return file;
    }

    // The files one after the other, as one file.
    std::filesystem::path joined(const std::string& name, std::initializer_list<std::filesystem::path> parts)
    {
        const auto file = temporary.path() / name;
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::vector<float> left;
        for (const auto& part : parts)
        {
            std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(part.string())));
            EXPECT_NE(reader, nullptr);
            if (reader == nullptr)
                return file;
            juce::AudioBuffer<float> buffer(2, static_cast<int>(reader->lengthInSamples));
            reader->read(&buffer, 0, buffer.getNumSamples(), 0, true, true);
            left.insert(left.end(), buffer.getReadPointer(0), buffer.getReadPointer(0) + buffer.getNumSamples());
        }
        EXPECT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 2, static_cast<int>(left.size()), fileRate,
                                                          [&left](int, int frame) { return left[static_cast<std::size_t>(frame)]; }));
        return file;
    }

    static EditorClip clipOf(const std::filesystem::path& file, double seconds, milliseconds trimStart, milliseconds trimEnd)
    {
        AudioTrack clip;
        clip.file = file;
        clip.sourceLength = microseconds(static_cast<std::int64_t>(seconds * 1e6));
        clip.trimStartRequested = trimStart;
        clip.trimEndRequested = trimEnd;
        return EditorClip(std::move(clip));
    }

    testing::TemporaryFolder temporary;
};

TEST_F(EditorTempoDetectionOnTheEngineTest, ClickTracksDetectWithinHalfABpm)
{
    for (const double bpm : { 95.0, 120.0, 140.0 })
    {
        const auto file = clickTrack("click" + std::to_string(static_cast<int>(bpm)) + ".wav", bpm, 30.0);
        const auto tempo = finish(state->tempoDetection().detectClipTempoBpm(clipOf(file, 30.0, milliseconds(0), milliseconds(30000))))
                               .value();
        ASSERT_TRUE(tempo.has_value()) << bpm;
        EXPECT_NEAR(*tempo, bpm, 0.5);
    }
}

// Files as users bring them: the tempo comes from the first channel at any
// rate, through damaged samples and from what is left of a cut-off file.
TEST_F(EditorTempoDetectionOnTheEngineTest, ClickTracksOfEveryShapeDetect)
{
    struct Case
    {
        const char* name;
        ClickShape shape;
        bool cutOff = false;   // the last 40 % of the bytes lost, the header still counting them
    };
    const auto nanBursts = [](int frame, float click) {
        return frame % 44100 < 441 ? std::numeric_limits<float>::quiet_NaN() : click;
    };
    const auto infinities = [](int frame, float click) {
        return frame % 66150 == 9 ? std::numeric_limits<float>::infinity() : click;
    };
    const Case cases[] = {
        { "mono", { 1, fileRate, 16, {} } },
        { "surround 5.1 at 48 kHz", { 6, 48000.0, 24, {} } },
        { "96 kHz", { 2, 96000.0, 24, {} } },
        { "16 kHz mono floats", { 1, 16000.0, 32, {} } },
        { "NaN bursts every second", { 2, fileRate, 32, nanBursts } },
        { "infinite samples", { 2, fileRate, 32, infinities } },
        { "cut off", {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr double bpm = 128.0;
        const auto file = clickTrack(std::string("shape_") + std::to_string(&c - cases) + ".wav", bpm, 20.0, c.shape);
        if (c.cutOff)
            std::filesystem::resize_file(file, std::filesystem::file_size(file) * 6 / 10);
        const auto tempo =
            finish(state->tempoDetection().detectClipTempoBpm(clipOf(file, 20.0, milliseconds(0), milliseconds(20000)))).value();
        ASSERT_TRUE(tempo.has_value());
        EXPECT_NEAR(*tempo, bpm, 0.5);
    }
}

TEST_F(EditorTempoDetectionOnTheEngineTest, AShortTrimAnalysesTheWholeFileAndALongOneOnlyItself)
{
    // 12 s at 95 BPM, then 12 s at 140 BPM. The clip has no overview, so a tempo can only come from the audio.
    const auto slow = clickTrack("slow.wav", 95.0, 12.0);
    const auto fast = clickTrack("fast.wav", 140.0, 12.0);
    const auto both = joined("joined.wav", { slow, fast });

    auto& detection = state->tempoDetection();
    const auto second = finish(detection.detectClipTempoBpm(clipOf(both, 24.0, milliseconds(12000), milliseconds(24000)))).value();
    ASSERT_TRUE(second.has_value());
    EXPECT_NEAR(*second, 140.0, 0.5);

    // A region past the 30 s the decode is limited to is analysed itself, not the file's start.
    const auto longSlow = clickTrack("long_slow.wav", 95.0, 33.0);
    const auto far = joined("far.wav", { longSlow, fast });
    const auto late = finish(detection.detectClipTempoBpm(clipOf(far, 45.0, milliseconds(33000), milliseconds(45000)))).value();
    ASSERT_TRUE(late.has_value());
    EXPECT_NEAR(*late, 140.0, 0.5);

    // 0.4 s: too short, so the whole file is analysed.
    const auto whole = finish(detection.detectClipTempoBpm(clipOf(slow, 12.0, milliseconds(3000), milliseconds(3400)))).value();
    ASSERT_TRUE(whole.has_value());
    EXPECT_NEAR(*whole, 95.0, 0.5);
    // The 0.4 s alone would not have given it.
    const auto decoded = finish(TrameloEngine::decodeAudioMono16k(slow.string())).value();
    ASSERT_GE(decoded.size(), 54400u);
    const std::vector<float> region(decoded.begin() + 48000, decoded.begin() + 54400);
    const auto alone = TrameloTempoDetection::detectTempoFromOnsetEnvelope(
        TrameloTempoDetection::buildOnsetEnvelopeFromSamples(region, 128), 125.0, 0.4);
    EXPECT_FALSE(alone.has_value() && std::abs(*alone - 95.0) <= 0.5);
}

// The tempo asked for is the source's over the trimmed region: a reversed
// clip plays that region backwards, and a stretched one at another speed.
TEST_F(EditorTempoDetectionOnTheEngineTest, ReversedAndStretchedClipsDetectTheirSourcesTempo)
{
    const auto both = joined("reversed_joined.wav", { clickTrack("rev_slow.wav", 95.0, 12.0), clickTrack("rev_fast.wav", 140.0, 12.0) });
    const std::pair<const char*, std::function<void(AudioTrack&)>> cases[] = {
        { "reversed", [](AudioTrack& clip) { clip.isReversed = true; } },
        { "stretched to follow the project",
          [](AudioTrack& clip) {
              clip.sourceTempoBpm = 70.0;
              clip.stretchToProjectTempo = true;
          } },
    };
    state->project().tempoStretchEnabled = true;
    for (const auto& [name, shape] : cases)
    {
        SCOPED_TRACE(name);
        auto clip = clipOf(both, 24.0, milliseconds(12000), milliseconds(24000));
        shape(*clip);
        const auto tempo = finish(state->tempoDetection().detectClipTempoBpm(clip)).value();
        ASSERT_TRUE(tempo.has_value());
        EXPECT_NEAR(*tempo, 140.0, 0.5);
    }
}

TEST_F(EditorTempoDetectionOnTheEngineTest, TheEngineDecodesNoMoreThanTheLimit)
{
    const auto file = clickTrack("long.wav", 120.0, 40.0);
    const auto samples = finish(TrameloEngine::decodeAudioMono16kForAnalysis(file.string(), 480000)).value();
    EXPECT_EQ(samples.size(), 480000u);
    const auto whole = finish(TrameloEngine::decodeAudioMono16k(file.string())).value();
    EXPECT_EQ(whole.size(), 640000u);

    // From a start: the same samples as the whole decode there, up to the limit or the end.
    const auto from = finish(TrameloEngine::decodeAudioMono16kForAnalysis(file.string(), 480000, 400000)).value();
    ASSERT_EQ(from.size(), 240000u);
    double worst = 0.0;
    for (std::size_t i = 16; i + 16 < from.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::abs(from[i] - whole[400000 + i])));
    EXPECT_LT(worst, 1e-3);
    EXPECT_TRUE(finish(TrameloEngine::decodeAudioMono16kForAnalysis(file.string(), 480000, 640000)).value().empty());
}

} // namespace
} // namespace tramelo
