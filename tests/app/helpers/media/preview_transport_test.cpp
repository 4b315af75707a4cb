// The preview transport driven as its outputs drive it: blocks of 512 at
// 48 kHz pulled from a file read ahead, the output prepared and released
// around them.
#include "app/helpers/media/preview_transport.h"

#include "app/helpers/media/read_ahead_audio_source.h"
#include "tests/engine_plugin/engine/audio_test_files.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
namespace fs = std::filesystem;

constexpr int transportTestBlock = 512;
constexpr double transportTestRate = 48000.0;

// A transport playing a file, its reads waiting for what is not read ahead yet.
class PulledTransport
{
public:
    explicit PulledTransport(const fs::path& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(file.string())));
        if (reader == nullptr)
            throw std::runtime_error("unreadable test file");
        const double rate = reader->sampleRate;
        source = readFileAhead(std::move(reader), true);
        openOutput();
        transport.setSource(source.get(), rate);
    }
    ~PulledTransport() { transport.setSource(nullptr, 0.0); }

    void openOutput() { transport.prepareToPlay(transportTestBlock, transportTestRate); }

    // The left channel of the next block.
    std::vector<float> pull()
    {
        transport.getNextAudioBlock(juce::AudioSourceChannelInfo(block));
        const auto* left = block.getReadPointer(0);
        return { left, left + transportTestBlock };
    }

    PreviewTransport transport;

private:
    std::unique_ptr<ReadAheadAudioSource> source;
    juce::AudioBuffer<float> block { 2, transportTestBlock };
};

float largestSampleDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// A paused play resumes with what it held for its next block: the samples
// the resampler had read but not yet played and its place between two of
// them. The resumed block is the one the play would have sounded had it not
// paused, whether its fade was pulled before the resume or not, and whether
// the output closed and opened again meanwhile (pulling silence before the
// play starts, as a device does).
TEST(PreviewTransportTest, AResumedPlayGoesOnFromTheFrameWhereItPaused)
{
    enum class Pause
    {
        resumedBeforeTheFade,
        fadePulled,
        outputReopened,
        outputReopenedBeforeTheFade,
    };
    const struct
    {
        int rate;
        Pause pause;
        const char* name;
    } cases[] = {
        { 44100, Pause::resumedBeforeTheFade, "44.1 kHz, resumed before the fade" },
        { 44100, Pause::fadePulled, "44.1 kHz, the fade pulled" },
        { 44100, Pause::outputReopened, "44.1 kHz, the output reopened" },
        { 44100, Pause::outputReopenedBeforeTheFade, "44.1 kHz, the output reopened before the fade" },
        { 22050, Pause::fadePulled, "22.05 kHz, the fade pulled" },
        { 96000, Pause::outputReopened, "96 kHz, the output reopened" },
        { 48000, Pause::outputReopened, "48 kHz, the output reopened" },
    };
    const testing::TemporaryFolder temporary;
    constexpr int blocksBeforeThePause = 6;
    for (const auto& [rate, pause, name] : cases)
    {
        SCOPED_TRACE(name);
        // A ramp: each sample tells the place in the file it was taken from.
        const auto file = temporary.path() / ("ramp" + std::to_string(rate) + ".wav");
        if (! fs::exists(file))
            ASSERT_TRUE(tramelo_engine::testing::writeTestWav(juce::File(file.string()), 1, 20000, rate,
                                                              [](int, int frame) { return static_cast<float>(frame) / 32768.0f; }));

        PulledTransport unpaused(file);
        unpaused.transport.start();
        for (int block = 0; block < blocksBeforeThePause; ++block)
            unpaused.pull();
        const auto expected = unpaused.pull();

        PulledTransport paused(file);
        paused.transport.start();
        std::vector<float> last;
        for (int block = 0; block < blocksBeforeThePause; ++block)
            last = paused.pull();
        paused.transport.stopHere();
        if (pause == Pause::fadePulled || pause == Pause::outputReopened)
            paused.pull();
        if (pause == Pause::outputReopened || pause == Pause::outputReopenedBeforeTheFade)
        {
            paused.transport.releaseResources();
            paused.openOutput();
            const auto beforeTheStart = paused.pull();
            EXPECT_EQ(*std::max_element(beforeTheStart.begin(), beforeTheStart.end()), 0.0f) << "the stopped play sounded";
        }
        paused.transport.start();
        const auto resumed = paused.pull();
        EXPECT_GT(resumed.front(), last.back()) << "the resumed play went back";
        EXPECT_LT(largestSampleDifference(resumed, expected), 1.0e-6f) << "the resumed play skipped or repeated frames";
    }
}

} // namespace
} // namespace tramelo
