#include "engine_plugin/instruments/instrument_render.h"

#include "engine_plugin/bridge/engine_juce_logger.h"
#include "engine_plugin/engine/offline_export_render.h"
#include "engine_plugin/instruments/instrument_params.h"

#include "tests/support/allocation_counter.h"
#include "tests/support/debug_capture.h"
#include "tests/support/resource_limited_child.h"
#include "tests/support/temporary_folder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace tramelo_engine
{
namespace
{
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;
using tramelo::instruments::InstrumentRenderNote;

InstrumentRenderRequest oneNote(double bpm = 120.0)
{
    InstrumentRenderRequest request;
    request.bpm = bpm;
    request.notes.push_back(InstrumentRenderNote { 60, 0.0, 1.0, 0.8 });
    return request;
}

std::string readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(InstrumentRender, LengthFollowsBeatsReleaseAndTempo)
{
    struct Case
    {
        const char* what;
        double bpm;
        double lengthBeats;
        int frames;
    };
    const Case cases[] = {
        { "one beat at 120 bpm: 4 beats + 180 ms + 120 ms", 120.0, 1.0, 2300 * 48 },
        { "bpm 0 counts as 1", 0.0, 1.0, (240000 + 300) * 48 },
        { "bpm 1000 counts as 400", 1000.0, 1.0, 1200 * 48 }, // 600 + 300 ms is below the 1200 ms floor
        { "eight beats", 120.0, 8.0, (4000 + 300) * 48 },
    };
    for (const auto& c : cases)
    {
        auto request = oneNote(c.bpm);
        request.notes[0].lengthBeats = c.lengthBeats;
        const auto buffer = renderInstrumentBuffer(request);
        EXPECT_EQ(buffer.getNumChannels(), 2) << c.what;
        EXPECT_EQ(buffer.getNumSamples(), c.frames) << c.what;
    }
    // An empty note list renders 4 beats, the release and 120 ms of silence.
    InstrumentRenderRequest empty;
    const auto silent = renderInstrumentBuffer(empty);
    EXPECT_EQ(silent.getNumSamples(), 2300 * 48);
    EXPECT_EQ(silent.getMagnitude(0, silent.getNumSamples()), 0.0f);
}

TEST(InstrumentRender, ShortNotesReleaseAndWidth)
{
    // 0.01 beats is lengthened to 0.0625 beats (31.25 ms at 120 bpm = 1500
    // frames); with releaseMs 0 nothing sounds after it.
    auto request = oneNote();
    request.notes[0].lengthBeats = 0.01;
    request.params = EncodableMap { { EncodableValue("releaseMs"), EncodableValue(0.0) },
                                    { EncodableValue("attackMs"), EncodableValue(0.0) } };
    const auto buffer = renderInstrumentBuffer(request);
    EXPECT_GT(buffer.getMagnitude(0, 1400, 100), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(0, 1500, buffer.getNumSamples() - 1500), 0.0f);
    EXPECT_EQ(buffer.getMagnitude(1, 1500, buffer.getNumSamples() - 1500), 0.0f);

    // stereoWidth 0 centres every note.
    auto centred = oneNote();
    centred.params = EncodableMap { { EncodableValue("stereoWidth"), EncodableValue(0.0) } };
    const auto mono = renderInstrumentBuffer(centred);
    for (int i = 0; i < mono.getNumSamples(); i += 97)
        ASSERT_EQ(mono.getSample(0, i), mono.getSample(1, i));
}

TEST(InstrumentRender, PeaksAboveTheLimitAreScaledToIt)
{
    // Two identical notes double the level (same pan, same noise).
    auto single = oneNote();
    auto doubled = oneNote();
    doubled.notes.push_back(doubled.notes[0]);
    const auto one = renderInstrumentBuffer(single);
    const auto two = renderInstrumentBuffer(doubled);
    const float onePeak = one.getMagnitude(0, one.getNumSamples());
    ASSERT_LT(2.0f * onePeak, 0.98f);
    EXPECT_NEAR(two.getMagnitude(0, two.getNumSamples()), 2.0f * onePeak, 1e-5f);

    // Many loud notes together pass the limit: the whole render is scaled to 0.98.
    InstrumentRenderRequest loud;
    loud.params = EncodableMap { { EncodableValue("outputGain"), EncodableValue(0.75) } };
    for (int n = 0; n < 8; ++n)
        loud.notes.push_back(InstrumentRenderNote { 60, 0.0, 1.0, 1.0 });
    const auto limited = renderInstrumentBuffer(loud);
    const float peak = std::max(limited.getMagnitude(0, 0, limited.getNumSamples()), limited.getMagnitude(1, 0, limited.getNumSamples()));
    EXPECT_NEAR(peak, 0.98f, 1e-6f);
}

// Beats and tempo come from the caller unbounded (bpm 0 counts as 1, a beat
// then lasts a minute): a render past 12 minutes is refused before its buffer
// is made, instead of overflowing the frame count or allocating gigabytes.
TEST(InstrumentRender, ARenderLongerThanTwelveMinutesIsRefused)
{
    struct Case
    {
        const char* what;
        double bpm;
        double startBeat;
        double lengthBeats;
    };
    const Case cases[] = {
        { "bpm 0, a note at beat 1000: more frames than an int holds", 0.0, 1000.0, 1.0 },
        { "1 bpm, a note ending at beat 13: 13 minutes", 1.0, 12.0, 1.0 },
        { "a note of 1e300 beats", 120.0, 0.0, 1e300 },
        { "start and length summing past a double", 120.0, 1e308, 1e308 },
    };
    forwardJuceLoggerToEngineDebugLog();
    tramelo::testing::TemporaryFolder folder;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto request = oneNote(c.bpm);
        request.notes[0].startBeat = c.startBeat;
        request.notes[0].lengthBeats = c.lengthBeats;
        request.outPath = (folder / "refused.wav").string();
        const tramelo::testing::DebugCapture capture;
        std::string written = "not called";
        tramelo::testing::resetCountedAllocations();
        {
            // A render that went ahead fails here instead of taking the memory.
            const struct Limit
            {
                Limit() { tramelo::testing::setCountedAllocationLimit(64L << 20); }
                ~Limit() { tramelo::testing::setCountedAllocationLimit(0); }
            } limit;
            const tramelo::testing::ScopedAllocationCount counting;
            written = renderInstrumentClip(request);
        }
        EXPECT_EQ(written, "");
        EXPECT_LT(tramelo::testing::largestCountedAllocation(), 1L << 20);
        EXPECT_FALSE(std::filesystem::exists(folder / "refused.wav"));
        EXPECT_EQ(capture.lines(), std::vector<std::string> { "[JUCE] Instrument render refused: its notes last longer "
                                                              "than the 720 seconds a render may last" });
        EXPECT_EQ(renderInstrumentBuffer(request).getNumSamples(), 0);
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 0);
}

TEST(InstrumentRender, WritesA48kStereo16BitFileTheSameEachTime)
{
    tramelo::testing::TemporaryFolder folder;
    auto request = oneNote();
    request.outPath = (folder / "sub" / "a.wav").string();
    const auto written = renderInstrumentClip(request);
    ASSERT_EQ(written, request.outPath);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(juce::File(written)), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    EXPECT_EQ(reader->numChannels, 2u);
    EXPECT_EQ(reader->bitsPerSample, 16u);
    EXPECT_EQ(reader->lengthInSamples, 2300 * 48);

    request.outPath = (folder / "b.wav").string();
    ASSERT_FALSE(renderInstrumentClip(request).empty());
    EXPECT_EQ(readBytes(folder / "sub" / "a.wav"), readBytes(folder / "b.wav"));
    // Nothing but the two files: the temporary sibling was renamed away.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 2);
}

// A file the render is asked to replace, alone in its folder.
struct EarlierFile
{
    EarlierFile()
    {
        std::ofstream(target) << "earlier";
        request.outPath = target.string();
    }
    // The render failed: the earlier file is as it was and nothing is beside it.
    void expectKeptAlone() const
    {
        EXPECT_EQ(readBytes(target), "earlier");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), std::filesystem::directory_iterator()), 1);
    }
    tramelo::testing::TemporaryFolder folder;
    std::filesystem::path target = folder / "kept.wav";
    InstrumentRenderRequest request = oneNote();
};

TEST(InstrumentRender, RefusesWhatItCannotReplaceAndKeepsTheEarlierFile)
{
    tramelo::testing::TemporaryFolder folder;
    const auto target = folder / "kept.wav";
    std::ofstream(target) << "earlier";
    std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);

    auto request = oneNote();
    request.outPath = target.string();
    EXPECT_EQ(renderInstrumentClip(request), "");
    EXPECT_EQ(readBytes(target), "earlier");

    request.outPath = "   ";
    EXPECT_EQ(renderInstrumentClip(request), "");
    request.outPath = "relative.wav";
    EXPECT_EQ(renderInstrumentClip(request), "");

    // A writable earlier file is replaced.
    std::filesystem::permissions(target, std::filesystem::perms::owner_all);
    request.outPath = target.string();
    EXPECT_EQ(renderInstrumentClip(request), target.string());
    EXPECT_NE(readBytes(target), "earlier");
}

// The bytes must be on the disk before the file takes the target's name: a
// flush the disk refuses fails the render, the earlier file stays and
// nothing is left beside it.
TEST(InstrumentRender, AFlushThatFailsKeepsTheEarlierFile)
{
    struct RefusedFlush final : ExportFileLayer
    {
        bool finish(juce::OutputStream& stream) override
        {
            ++flushes;
            (void) ExportFileLayer::finish(stream);
            return false;
        }
        int flushes = 0;
    } files;
    EarlierFile earlier;
    EXPECT_EQ(renderInstrumentClip(earlier.request, files), "");
    EXPECT_EQ(files.flushes, 1);
    earlier.expectKeptAlone();
}

// A render that throws part way (memory running out, say) leaves nothing
// beside the earlier file either.
TEST(InstrumentRender, AThrowWhileWritingLeavesNoTemporary)
{
    // The file is made and its header written; the first block of samples
    // throws, and any later write fails.
    struct ThrowingWrite final : ExportFileLayer
    {
        struct Stream final : juce::OutputStream
        {
            void flush() override {}
            bool setPosition(juce::int64) override { return false; }
            juce::int64 getPosition() override { return 0; }
            bool write(const void*, size_t bytes) override
            {
                if (thrown)
                    return false;
                if (bytes < 1024)
                    return true;
                thrown = true;
                throw std::bad_alloc();
            }
            bool thrown = false;
        };
        std::unique_ptr<juce::OutputStream> create(const juce::File& file) override
        {
            return ExportFileLayer::create(file) == nullptr ? nullptr : std::make_unique<Stream>();
        }
    } files;
    EarlierFile earlier;
    EXPECT_THROW(renderInstrumentClip(earlier.request, files), std::bad_alloc);
    earlier.expectKeptAlone();
}

// A disk that fills while the last buffered bytes are written must not yield
// a truncated file reported as written. A file size limit in a child process
// makes the write fail at a chosen byte.
TEST(InstrumentRender, AWriteThatFailsAtTheEndIsAFailure)
{
    tramelo::testing::TemporaryFolder folder;
    auto request = oneNote();
    request.outPath = (folder / "full.wav").string();
    ASSERT_EQ(renderInstrumentClip(request), request.outPath);
    const auto fullSize = static_cast<rlim_t>(std::filesystem::file_size(request.outPath));
    std::filesystem::remove(request.outPath);

    for (const rlim_t shortBy : { rlim_t(100), rlim_t(20000) })
        EXPECT_TRUE(tramelo::testing::passesWithFileSizeLimit(fullSize - shortBy, [&request] {
            return renderInstrumentClip(request).empty() && ! std::filesystem::exists(request.outPath);
        })) << "short by " << shortBy << " bytes";
}

} // namespace
} // namespace tramelo_engine

namespace tramelo_engine
{
namespace
{
// Every registry id renders an audible note into a file of the expected length.
TEST(InstrumentRender, EveryRegistryIdRendersANote)
{
    tramelo::testing::TemporaryFolder folder;
    for (const auto& [id, params] : builtInInstrumentRegistry())
    {
        auto request = oneNote();
        request.instrumentId = id;
        request.instrumentName = "";
        request.notes[0].pitch = params.kind == InstrumentVoiceKind::drum ? 36 : 60;
        const auto buffer = renderInstrumentBuffer(request);
        EXPECT_GT(std::max(buffer.getMagnitude(0, 0, buffer.getNumSamples()), buffer.getMagnitude(1, 0, buffer.getNumSamples())), 0.01f) << id;
        request.outPath = (folder / (id + ".wav")).string();
        EXPECT_EQ(renderInstrumentClip(request), request.outPath) << id;
    }
}
} // namespace
} // namespace tramelo_engine
