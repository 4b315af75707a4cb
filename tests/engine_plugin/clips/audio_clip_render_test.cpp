// What the engine plays for audio clips, sample by sample, live on the virtual
// device and in the mix export, against a reference worked out here from the
// clip's settings and its source: where each clip's first and last sample
// fall, what source sample each output sample reads, and the gain and fades
// applied to it.

#include "engine_plugin/engine/engine_export.h"
#include "engine_plugin/engine/offline_export_model.h"
#include "tests/engine_plugin/clips/clip_test_support.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/support/temporary_folder.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
namespace audio_clip_render
{
constexpr double rate = 48000.0;

// Seconds of a whole number of device samples.
constexpr double at(double samples)
{
    return samples / rate;
}

// Noise at the device's rate, so that a sample read one place early or late
// shows; and a sine at 44.1 kHz, read between its samples.
enum class Source
{
    noise,
    sine
};

constexpr int noiseFrames = 24000;
constexpr int sineFrames = 44100;
constexpr double sineRate = 44100.0;

float noiseAt(int channel, int frame)
{
    auto x = static_cast<std::uint32_t>(frame * 2 + channel + 1) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return static_cast<float>(x % 20001u) / 20000.0f - 0.5f;
}

double sineAt(int channel, double sourceSeconds)
{
    return (channel == 0 ? 0.5 : 0.4) * std::sin(2.0 * juce::MathConstants<double>::pi * 441.0 * sourceSeconds);
}

struct Clip
{
    double start = 0.0;
    double length = 0.0;
    double offset = 0.0;
    Source source = Source::noise;
    double fadeIn = 0.0;
    double fadeOut = 0.0;
    int curve = 0;
    float gain = 2.0f;
    bool reversed = false;
    double tempoRatio = 1.0;
};

struct Case
{
    const char* name;
    std::vector<Clip> clips;
    int block = 512;
    // The transport starts at this timeline sample; live playback loops over
    // [loopStart, loopEnd) when loopEnd is above 0.
    int seek = 0;
    int loopStart = 0;
    int loopEnd = 0;
    // The sine is read between its samples: Catmull-Rom live, linear exported.
    float liveTolerance = 2.0e-6f;
    float exportTolerance = 2.0e-6f;
};

double gainToLinear(float gain)
{
    const double dB = gain <= 2.0f ? gain / 2.0 * 60.0 - 60.0 : (gain - 2.0) * 6.0;
    return dB <= -59.999 ? 0.0 : std::pow(10.0, dB / 20.0);
}

double fadeShape(double x, int curve)
{
    const double quarter = juce::MathConstants<double>::halfPi;
    switch (curve)
    {
        case 1: return std::sin(x * quarter);
        case 2: return std::sin((3.0 - 2.0 * x) * x * x * quarter);
        default: return x;
    }
}

// The first timeline sample at or after a time given in seconds.
std::int64_t firstSampleAtOrAfter(double seconds)
{
    const double samples = seconds * rate;
    const double nearest = std::round(samples);
    return static_cast<std::int64_t>(std::abs(samples - nearest) < 1.0e-6 ? nearest : std::ceil(samples));
}

class Reference
{
public:
    explicit Reference(const juce::AudioBuffer<float>& decodedNoise) : noise(decodedNoise) {}

    // What timeline sample m plays on a channel: every clip that covers it,
    // summed. `nearEdge` tells whether a clip reads the sine within two frames
    // of either end, where the interpolation has no neighbours past the end to
    // read and parts from the sine by up to about 3e-3.
    double at(const std::vector<Clip>& clips, int channel, std::int64_t m, bool& nearEdge) const
    {
        double sum = 0.0;
        nearEdge = false;
        for (const auto& clip : clips)
            sum += clipAt(clip, channel, m, nearEdge);
        return sum;
    }

private:
    double clipAt(const Clip& clip, int channel, std::int64_t m, bool& nearEdge) const
    {
        const double end = clip.start + clip.length;
        if (m < firstSampleAtOrAfter(clip.start) || m >= firstSampleAtOrAfter(end))
            return 0.0;
        const double t = static_cast<double>(m) / rate;
        const double sourceRate = clip.source == Source::noise ? rate : sineRate;
        const double position = clip.reversed ? ((end - t) * clip.tempoRatio + clip.offset) * sourceRate - 1.0
                                              : ((t - clip.start) * clip.tempoRatio + clip.offset) * sourceRate;
        if (clip.source == Source::sine && (position < 2.0 || position > sineFrames - 3.0))
            nearEdge = true;
        return source(clip.source, channel, position) * gainToLinear(clip.gain) * fadeGain(clip, t - clip.start);
    }

    double source(Source kind, int channel, double position) const
    {
        const int frames = kind == Source::noise ? noiseFrames : sineFrames;
        // A source frame lasts from its position to the next one.
        if (! (position > -1.0 && position < frames))
            return 0.0;
        if (kind == Source::sine)
            return sineAt(channel, juce::jlimit(0.0, frames - 1.0, position) / sineRate);
        const double nearest = std::round(position);
        EXPECT_NEAR(position, nearest, 1.0e-6) << "noise is only read on its samples";
        const int frame = juce::jlimit(0, frames - 1, static_cast<int>(nearest));
        return noise.getSample(channel, frame);
    }

    static double fadeGain(const Clip& clip, double inClip)
    {
        const double fadeIn = std::min(clip.length, clip.fadeIn);
        const double fadeOut = std::min(clip.length, clip.fadeOut);
        double g = 1.0;
        if (fadeIn > 1.0e-6 && inClip < fadeIn)
            g = fadeShape(juce::jlimit(0.0, 1.0, inClip / fadeIn), clip.curve);
        if (fadeOut > 1.0e-6 && inClip > clip.length - fadeOut)
            g = std::min(g, fadeShape(juce::jlimit(0.0, 1.0, (clip.length - inClip) / fadeOut), clip.curve));
        // A gain this close to unity leaves the sample as it is.
        return g >= 0.9999 ? 1.0 : g;
    }

    const juce::AudioBuffer<float>& noise;
};

class AudioClipRenderTest : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        initialiseQuietly();
        ASSERT_TRUE(writeTestWav(noiseFile, 2, noiseFrames, rate, noiseAt));
        ASSERT_TRUE(writeTestWav(sineFile, 2, sineFrames, sineRate,
                                 [](int channel, int frame) { return static_cast<float>(sineAt(channel, frame / sineRate)); }));
        decodedNoise = readWav(noiseFile).samples;
        ASSERT_EQ(decodedNoise.getNumSamples(), noiseFrames);
    }

    void TearDown() override
    {
        engine->setLoopRegion(false, 0.0, 0.0);
        EngineTest::TearDown();
    }

    void loadClips(const std::vector<Clip>& clips)
    {
        const int row = engine->addRow("A", 0);
        auto& slots = engine->clipSlots();
        for (int i = 0; i < static_cast<int>(clips.size()); ++i)
        {
            const auto& clip = clips[static_cast<std::size_t>(i)];
            const auto& file = clip.source == Source::noise ? noiseFile : sineFile;
            ASSERT_EQ(slots.loadClipFromFile(i, row, file.getFullPathName(), clip.start, clip.length, clip.offset), 0);
            slots.setClipGain(i, clip.gain);
            slots.setClipFades(i, clip.fadeIn, clip.fadeOut, clip.curve);
            slots.setClipReversed(i, clip.reversed);
            slots.setClipStretchOptions(i, clip.tempoRatio, false);
        }
        drainMessages();
    }

    // The mix exported at the device's rate in 32-bit float, as read back.
    juce::AudioBuffer<float> exportMix()
    {
        const auto file = juce::File(juce::String((folder / "export.wav").string()));
        OfflineExportOptions options;
        options.sampleRate = rate;
        options.wavBitDepth = 32;
        options.wavDithering = false;
        EXPECT_EQ(engine->exporter().exportMix(file, options), file.getFullPathName());
        return readWav(file).samples;
    }

    // The first sample past every clip.
    static std::int64_t projectEnd(const std::vector<Clip>& clips)
    {
        std::int64_t end = 0;
        for (const auto& clip : clips)
            end = std::max(end, firstSampleAtOrAfter(clip.start + clip.length));
        return end;
    }

    // The sample furthest outside its tolerance, as a multiple of it.
    struct Mismatch
    {
        float excess = 0.0f;
        float largest = 0.0f;
        int frame = -1;
        int channel = 0;
        float expected = 0.0f;
        float actual = 0.0f;
    };

    // Where a render parts furthest from the reference; `timeline` gives the timeline sample a frame plays.
    template <typename Timeline>
    Mismatch compare(const std::vector<Clip>& clips, const juce::AudioBuffer<float>& played, float tolerance,
                     Timeline&& timeline) const
    {
        const Reference reference(decodedNoise);
        Mismatch found;
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < played.getNumSamples(); ++k)
            {
                bool nearEdge = false;
                const auto expected = static_cast<float>(reference.at(clips, channel, timeline(k), nearEdge));
                const float actual = played.getSample(channel, k);
                const float difference = std::abs(expected - actual);
                if (const float excess = difference / (nearEdge ? std::max(tolerance, 5.0e-3f) : tolerance);
                    excess > found.excess)
                    found = { excess, difference, k, channel, expected, actual };
            }
        return found;
    }

    tramelo::testing::TemporaryFolder folder;
    juce::File noiseFile { juce::String((folder / "noise.wav").string()) };
    juce::File sineFile { juce::String((folder / "sine44.wav").string()) };
    juce::AudioBuffer<float> decodedNoise;
};

TEST_F(AudioClipRenderTest, ClipsPlayTheirSourceOnTheirOwnSamplesLiveAndExported)
{
    const Clip noise { .start = at(1000), .length = at(3000) };
    const auto with = [](Clip clip, auto&& change) {
        change(clip);
        return clip;
    };
    const Case cases[] = {
        { "at the timeline's start", { { .start = 0.0, .length = at(2000) } } },
        { "starting mid-block", { noise } },
        { "starting on a block's last sample", { { .start = at(1023), .length = at(700) } } },
        // 12.5 ms is sample 600, a hair beyond it in binary.
        { "starting on a whole millisecond inside a block", { { .start = 0.0125, .length = 0.0375 } } },
        // Offset by as much, so that the noise is still read on its samples.
        { "starting between two samples", { { .start = at(1000.4), .length = at(2000.2), .offset = at(0.4) } } },
        { "offset into its file", { with(noise, [](Clip& c) { c.offset = at(5000); }) } },
        { "ending on a block's first sample", { { .start = at(300), .length = at(724) } } },
        { "longer than its file", { { .start = at(100), .length = at(noiseFrames + 2000) } } },
        { "a linear fade in and out", { with(noise, [](Clip& c) { c.fadeIn = at(400); c.fadeOut = at(700); }) } },
        { "sine fades", { with(noise, [](Clip& c) { c.fadeIn = at(400); c.fadeOut = at(700); c.curve = 1; }) } },
        { "S-curve fades", { with(noise, [](Clip& c) { c.fadeIn = at(400); c.fadeOut = at(700); c.curve = 2; }) } },
        { "fades of one sample", { with(noise, [](Clip& c) { c.fadeIn = at(1); c.fadeOut = at(1); }) } },
        { "fades longer than the clip", { with(noise, [](Clip& c) { c.fadeIn = 1.0; c.fadeOut = 2.0; c.curve = 1; }) } },
        { "at -30 dB", { with(noise, [](Clip& c) { c.gain = 1.0f; }) } },
        { "at +6 dB", { with(noise, [](Clip& c) { c.gain = 3.0f; }) } },
        { "reversed over its whole file", { { .start = at(700), .length = at(noiseFrames), .reversed = true } } },
        { "reversed from an offset, faded",
          { with(noise, [](Clip& c) { c.reversed = true; c.offset = at(2000); c.fadeIn = at(300); c.curve = 2; }) } },
        { .name = "seeked into, inside its fade-in",
          .clips = { with(noise, [](Clip& c) { c.fadeIn = at(2000); c.curve = 1; }) },
          .seek = 1777 },
        { .name = "looped over its start, wrapping mid-block",
          .clips = { with(noise, [](Clip& c) { c.fadeIn = at(300); }) },
          .block = 441,
          .loopStart = 613,
          .loopEnd = 2089 },
        { .name = "looped inside it, the loop shorter than a block",
          .clips = { noise },
          .block = 1024,
          .seek = 1500,
          .loopStart = 1500,
          .loopEnd = 1800 },
        { "shorter than a block, back to back",
          { { .start = at(700), .length = at(100) },
            { .start = at(800), .length = at(100), .offset = at(9000) },
            { .start = at(900), .length = at(1), .offset = at(3) },
            { .start = at(901), .length = at(200), .offset = at(12000) } } },
        { "back to back across a block edge, between samples",
          { { .start = at(100.5), .length = at(923.25), .offset = at(0.5) },
            { .start = at(100.5) + at(923.25), .length = at(500), .offset = at(8000.75) } } },
        { "overlapping, crossfaded",
          { { .start = at(200), .length = at(2000), .fadeOut = at(800), .curve = 1 },
            { .start = at(1400), .length = at(2000), .offset = at(6000), .fadeIn = at(800), .curve = 1 } } },
        { "one inside another",
          { { .start = at(200), .length = at(3000) }, { .start = at(1000), .length = at(500), .offset = at(10000), .gain = 1.5f } } },
        // The file's second at 44.1 kHz lasts 48,000 device samples.
        { .name = "a file at 44.1 kHz",
          .clips = { { .start = at(333), .length = 1.0, .source = Source::sine } },
          .liveTolerance = 1.0e-4f,
          .exportTolerance = 5.0e-4f },
        // One second of source at 120 bpm in a 60 bpm project: two seconds, an octave down.
        { .name = "following half the tempo",
          .clips = { { .start = at(250), .length = 2.0, .source = Source::sine, .tempoRatio = 0.5 } },
          .block = 480,
          .liveTolerance = 1.0e-4f,
          .exportTolerance = 1.0e-4f },
        { .name = "following twice the tempo, reversed",
          .clips = { { .start = at(250), .length = 0.5, .source = Source::sine, .reversed = true, .tempoRatio = 2.0 } },
          .liveTolerance = 1.0e-4f,
          .exportTolerance = 1.0e-4f },
        // The ratios a stretch can reach: a twentieth and twenty times the source's speed.
        { .name = "stretched to the smallest ratio, trimmed",
          .clips = { { .start = at(250), .length = 2.0, .offset = 0.3, .source = Source::sine, .tempoRatio = 0.05 } },
          .liveTolerance = 1.0e-4f,
          .exportTolerance = 1.0e-4f },
        { "stretched to the largest ratio", { { .start = at(100), .length = at(1000), .tempoRatio = 20.0 } } },
        { "stretched to the largest ratio, reversed and trimmed",
          { { .start = at(333), .length = at(1000), .offset = at(3000), .reversed = true, .tempoRatio = 20.0 } } },
        { "stretched, trimmed and faded",
          { with(noise, [](Clip& c) {
                c.length = at(5000); c.offset = at(4000); c.tempoRatio = 2.0;
                c.fadeIn = at(600); c.fadeOut = at(900); c.curve = 2;
            }) } },
        { "stretched past the end of its source", { { .start = at(10), .length = at(8000), .tempoRatio = 4.0 } } },
        { .name = "stretched and reversed, looped over its end",
          .clips = { with(noise, [](Clip& c) { c.reversed = true; c.tempoRatio = 3.0; c.offset = at(1000); c.fadeOut = at(200); }) },
          .block = 441,
          .loopStart = 2500,
          .loopEnd = 4300 },
    };
    bool first = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (! std::exchange(first, false))
        {
            TearDown();
            SetUp();
        }
        {
            const EngineLogCapture quiet;
            ASSERT_TRUE(engine->devices().configureAudioDevice(rate, c.block, 0, "test"));
        }
        loadClips(c.clips);
        const auto end = projectEnd(c.clips);

        // The export: every sample of the timeline up to the last clip's end, then nothing.
        const auto exported = exportMix();
        EXPECT_EQ(exported.getNumSamples(), end) << "the export ends with the last clip";
        const auto exportMismatch = compare(c.clips, exported, c.exportTolerance, [](int k) { return k; });
        EXPECT_LE(exportMismatch.excess, 1.0f)
            << "off by " << exportMismatch.largest << " at exported frame " << exportMismatch.frame << " channel " << exportMismatch.channel << ": expected "
            << exportMismatch.expected << ", got " << exportMismatch.actual;

        // Live: from the seek, through the loop, to a while past the end.
        if (c.loopEnd > 0)
            engine->setLoopRegion(true, at(c.loopStart), at(c.loopEnd));
        ASSERT_EQ(engine->setTransportSeconds(at(c.seek)), 0);
        render(1);
        ASSERT_TRUE(engine->play());
        const int blocks = static_cast<int>((end + 2000 - std::min<std::int64_t>(c.seek, end)) / c.block) + 1;
        const auto live = render(blocks);
        engine->pause();
        const auto timeline = [&c](int k) -> std::int64_t {
            const std::int64_t m = c.seek + k;
            if (c.loopEnd <= 0 || m < c.loopEnd)
                return m;
            return c.loopStart + (m - c.loopEnd) % (c.loopEnd - c.loopStart);
        };
        const auto liveMismatch = compare(c.clips, live, c.liveTolerance, timeline);
        EXPECT_LE(liveMismatch.excess, 1.0f)
            << "off by " << liveMismatch.largest << " at live frame " << liveMismatch.frame << " (timeline sample " << timeline(liveMismatch.frame)
            << ") channel " << liveMismatch.channel << ": expected " << liveMismatch.expected << ", got "
            << liveMismatch.actual;
        EXPECT_GT(live.getMagnitude(0, 0, live.getNumSamples()), 0.01f) << "the clip sounded";
    }
}

// A clip following half the tempo with its pitch kept: the pitch shifter
// undoes the octave the slower reading brings, and the clip still sounds on
// its own samples only, none before its start or past its end.
TEST_F(AudioClipRenderTest, AStretchedClipKeepingItsPitchSoundsOverItsLengthInItsOwnOctave)
{
    {
        const EngineLogCapture quiet;
        ASSERT_TRUE(engine->devices().configureAudioDevice(rate, 512, 0, "test"));
    }
    const Clip clip { .start = at(700.5), .length = 2.0, .source = Source::sine, .tempoRatio = 0.5 };
    loadClips({ clip });
    engine->clipSlots().setClipStretchOptions(0, 0.5, true);
    const auto first = firstSampleAtOrAfter(clip.start);
    const auto end = projectEnd({ clip });

    const auto exported = exportMix();

    ASSERT_EQ(engine->setTransportSeconds(0.0), 0);
    render(1);
    ASSERT_TRUE(engine->play());
    const auto live = render(static_cast<int>(end / 512) + 4);
    engine->pause();

    const std::pair<const char*, const juce::AudioBuffer<float>*> renders[] = { { "live", &live },
                                                                               { "exported", &exported } };
    for (const auto& [name, played] : renders)
    {
        SCOPED_TRACE(name);
        ASSERT_GE(played->getNumSamples(), end);
        EXPECT_EQ(played->getMagnitude(0, static_cast<int>(first)), 0.0f) << "nothing before the start";
        EXPECT_EQ(played->getMagnitude(static_cast<int>(end), played->getNumSamples() - static_cast<int>(end)), 0.0f)
            << "nothing past the end";
        EXPECT_GT(played->getMagnitude(0, static_cast<int>(end) - 2400, 2400), 0.05f) << "sounding up to its end";
        // The octave the slower reading brings is undone: 441 Hz, not 220.5 Hz.
        // The shifter's grains spread a pure tone over about a semitone
        // around its pitch, so this checks the octave, not the semitone.
        const int from = static_cast<int>(first) + 24000;
        const float* const channels[] { played->getReadPointer(0) + from };
        const juce::AudioBuffer<float> middle(const_cast<float* const*>(channels), 1, static_cast<int>(end) - 24000 - from);
        EXPECT_NEAR(measuredFrequency(middle, rate), 441.0, 30.0);
    }
}

} // namespace audio_clip_render
} // namespace
} // namespace tramelo_engine::testing
