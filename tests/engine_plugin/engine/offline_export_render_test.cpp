#include "engine_plugin/engine/offline_export_render.h"

#include "engine_plugin/engine/engine_processor_base.h"
#include "engine_plugin/effects/node_bypass.h"
#include "tests/engine_plugin/engine/engine_test_support.h"
#include "tests/engine_plugin/engine/wav_read_back.h"
#include "tests/support/resource_limited_child.h"
#include "tests/support/repeated_text.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <cmath>
#include <memory>
#include <limits>
#include <stdexcept>

namespace tramelo_engine::testing
{
namespace
{
// What the probe saw; outlives the graph that owns the probe.
struct ProbeRecord
{
    bool built = false;
    std::vector<int> sizes;
    std::vector<bool> rendering;
    std::vector<double> times;
    // Hosted plug-ins answer for their tail on the message thread only.
    int tailsAsked = 0;
    int tailsAskedOffTheMessageThread = 0;
    int blocksWithDenormalsSupported = 0;
};

// Stands in for a whole export graph: records every block and plays a value.
class ProbeProcessor : public EngineProcessorBase
{
public:
    ProbeProcessor(const OfflineExportGraph& owner, ProbeRecord& into, float sampleValue, double tail)
        : graph(owner), record(into), value(sampleValue), tailSeconds(tail)
    {
    }
    const juce::String getName() const override { return "Probe"; }
    double getTailLengthSeconds() const override
    {
        ++record.tailsAsked;
        if (! juce::MessageManager::existsAndIsCurrentThread())
            ++record.tailsAskedOffTheMessageThread;
        return tailSeconds;
    }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        record.sizes.push_back(buffer.getNumSamples());
        record.rendering.push_back(graph.isRendering());
        record.times.push_back(graph.getCurrentSeconds());
        if (! juce::FloatVectorOperations::areDenormalsDisabled())
            ++record.blocksWithDenormalsSupported;
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(channel), value, buffer.getNumSamples());
    }

private:
    const OfflineExportGraph& graph;
    ProbeRecord& record;
    float value;
    double tailSeconds;
};

class OfflineExportRenderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { initialiseJuceForProcess(); }

    // Renders with a probe as the only processor.
    juce::String render(const OfflineExportOptions& options, double endSeconds, float value = 0.0f,
                        double tail = 0.0, int block = 512, ExportFileLayer& files = ExportFileLayer::standard())
    {
        OfflineRenderRequest request { output, normaliseExportOptions(options), block, endSeconds,
                                       [this](double p) { progress.push_back(p); } };
        return renderOfflineExport(
            request, OfflineExportModel {},
            [&](OfflineExportGraph& graph, double rate, int blockSize, juce::String&) {
                probe = ProbeRecord {};
                probe.built = true;
                auto made = makeProbe ? makeProbe(graph, probe, value, tail)
                                      : std::make_unique<ProbeProcessor>(graph, probe, value, tail);
                graph.setPlayConfigDetails(0, 2, rate, blockSize);
                auto out = graph.addNode(std::make_unique<juce::AudioProcessorGraph::AudioGraphIOProcessor>(
                    juce::AudioProcessorGraph::AudioGraphIOProcessor::audioOutputNode));
                auto node = graph.addNode(std::move(made));
                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_TRUE(graph.addConnection({ { node->nodeID, channel }, { out->nodeID, channel } }));
                if (shapeNode)
                    shapeNode(*node);
                graph.prepareToPlay(rate, blockSize);
                return true;
            },
            files);
    }

    // Another kind of probe, and what is done to its node before the render.
    std::function<std::unique_ptr<ProbeProcessor>(const OfflineExportGraph&, ProbeRecord&, float, double)> makeProbe;
    std::function<void(juce::AudioProcessorGraph::Node&)> shapeNode;

    juce::StringArray folderEntries() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::File(folder.path().string()).findChildFiles(juce::File::findFiles, false, "*"))
            names.add(entry.getFileName());
        return names;
    }

    tramelo::testing::TemporaryFolder folder;
    juce::File output { juce::String((folder / "mix.wav").string()) };
    ProbeRecord probe;
    const std::vector<int>* sizes = &probe.sizes;
    std::vector<double> progress;
};

OfflineExportOptions optionsAt(double rate, int bits, bool dither)
{
    OfflineExportOptions options;
    options.sampleRate = rate;
    options.wavBitDepth = bits;
    options.wavDithering = dither;
    return options;
}

TEST_F(OfflineExportRenderTest, BlocksPreRollAndWrittenLength)
{
    struct Case
    {
        double rate;
        double end;
        double tail;
        int preRollBlocks;
        int writtenBlocks; // the last one written only in part
        int total;
    };
    const Case cases[] = {
        { 48000.0, 1.0, 0.0, 375, 94, 48000 },
        { 44100.0, 1.0, 0.0, 345, 87, 44100 },
        { 48000.0, 0.5, 0.25, 375, 71, 36000 },
        { 8000.0, 1.0, 30.0, 63, 329, 168000 },                                         // tail capped at 20 s
        { 8000.0, 1.0, std::numeric_limits<double>::infinity(), 63, 16, 8000 },   // infinite tail ignored
        { 8000.0, 1.0, std::numeric_limits<double>::quiet_NaN(), 63, 16, 8000 },  // NaN tail ignored
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        progress.clear();
        ASSERT_EQ(render(optionsAt(c.rate, 32, false), c.end, 0.0f, c.tail), output.getFullPathName());
        ASSERT_TRUE(probe.built);
        ASSERT_EQ(static_cast<int>(sizes->size()), c.preRollBlocks + c.writtenBlocks);
        EXPECT_EQ(sizes->back(), 512) << "whole blocks to the end, as a device renders";
        int rendered = 0;
        for (std::size_t i = 0; i < sizes->size(); ++i)
        {
            EXPECT_EQ(probe.rendering[i], static_cast<int>(i) >= c.preRollBlocks) << i;
            if (probe.rendering[i])
                rendered += (*sizes)[i];
        }
        EXPECT_EQ(rendered, c.writtenBlocks * 512);
        EXPECT_DOUBLE_EQ(probe.times.front(), -c.preRollBlocks * 512.0 / c.rate);
        EXPECT_DOUBLE_EQ(probe.times[static_cast<std::size_t>(c.preRollBlocks)], 0.0);
        const auto back = readWav(output);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.samples.getNumSamples(), c.total);
        EXPECT_EQ(back.rate, c.rate);
        EXPECT_EQ(back.channels, 2);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

// A bypass parameter of its own, as a hosted plug-in has: under it the
// processor itself decides what it plays.
class OwnBypassProbe final : public ProbeProcessor
{
public:
    using ProbeProcessor::ProbeProcessor;
    juce::AudioProcessorParameter* getBypassParameter() const override { return bypass; }

private:
    juce::AudioParameterBool* bypass = [this] {
        auto parameter = std::make_unique<juce::AudioParameterBool>(juce::ParameterID { "bypass", 1 }, "Bypass", false);
        auto* kept = parameter.get();
        addParameter(parameter.release());
        return kept;
    }();
};

// A node the graph bypasses passes its input on, so its tail adds only
// silence; one that bypasses itself may ring out, so its tail stays.
TEST_F(OfflineExportRenderTest, ABypassedNodesTailCountsOnlyWhenItBypassesItself)
{
    struct Case
    {
        const char* name;
        bool bypassed;
        bool ownBypass;
        int total;
    };
    const Case cases[] = {
        { "playing", false, false, 24000 },
        { "bypassed by the graph", true, false, 8000 },
        { "bypassing itself", true, true, 24000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeProbe = [&c](const OfflineExportGraph& graph, ProbeRecord& record, float value, double tail) {
            return c.ownBypass ? std::make_unique<OwnBypassProbe>(graph, record, value, tail)
                               : std::make_unique<ProbeProcessor>(graph, record, value, tail);
        };
        shapeNode = [&c](juce::AudioProcessorGraph::Node& node) { setNodeBypassed(node, c.bypassed); };
        const auto written = render(optionsAt(8000.0, 32, false), 1.0, 0.5f, 2.0);
        ASSERT_EQ(written, output.getFullPathName());
        const auto back = readWav(output);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.samples.getNumSamples(), c.total);
    }
}

// Plays its input's timeline sample as a value, held back by the latency it
// reports: the file's sample j must then hold timeline sample j.
class LatentRampProcessor : public EngineProcessorBase
{
public:
    LatentRampProcessor(const OfflineExportGraph& owner, int latency, double rate)
        : graph(owner), sampleRate(rate)
    {
        setLatencySamples(latency);
    }
    const juce::String getName() const override { return "Latent ramp"; }
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto first = std::llround(graph.getCurrentSeconds() * sampleRate) - getLatencySamples();
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample(channel, i, first + i < 0 ? 0.0f : static_cast<float>(first + i + 1) / 65536.0f);
    }

private:
    const OfflineExportGraph& graph;
    double sampleRate;
};

// A latent graph is written from the sample that plays the timeline's start,
// to the content's end, whatever the latency against the block and the content.
TEST_F(OfflineExportRenderTest, ALatentGraphIsWrittenFromTheTimelinesStartToItsEnd)
{
    struct Case
    {
        int latency;
        double end;
    };
    const Case cases[] = {
        { 0, 0.5 },
        { 100, 0.5 },      // not a whole block
        { 5000, 0.05 },    // more than the whole content
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.latency);
        progress.clear();
        OfflineRenderRequest request { output, normaliseExportOptions(optionsAt(8000.0, 32, false)), 512, c.end,
                                       [this](double p) { progress.push_back(p); } };
        const auto written = renderOfflineExport(
            request, OfflineExportModel {},
            [&](OfflineExportGraph& graph, double rate, int blockSize, juce::String&) {
                graph.setPlayConfigDetails(0, 2, rate, blockSize);
                auto out = graph.addNode(std::make_unique<juce::AudioProcessorGraph::AudioGraphIOProcessor>(
                    juce::AudioProcessorGraph::AudioGraphIOProcessor::audioOutputNode));
                auto node = graph.addNode(std::make_unique<LatentRampProcessor>(graph, c.latency, rate));
                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_TRUE(graph.addConnection({ { node->nodeID, channel }, { out->nodeID, channel } }));
                graph.prepareToPlay(rate, blockSize);
                return true;
            },
            ExportFileLayer::standard());
        ASSERT_EQ(written, output.getFullPathName());
        const auto back = readWav(output);
        ASSERT_TRUE(back.opened);
        const int frames = static_cast<int>(std::llround(c.end * 8000.0));
        ASSERT_EQ(back.samples.getNumSamples(), frames);
        int wrong = 0;
        for (int j = 0; j < frames; ++j)
            wrong += back.samples.getSample(0, j) == static_cast<float>(j + 1) / 65536.0f ? 0 : 1;
        EXPECT_EQ(wrong, 0) << "first sample " << back.samples.getSample(0, 0) * 65536.0f << ", last "
                            << back.samples.getSample(0, frames - 1) * 65536.0f;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    }
}

TEST_F(OfflineExportRenderTest, NothingToRenderWritesAnEmptyWav)
{
    ASSERT_EQ(render(optionsAt(48000.0, 16, true), 0.0), output.getFullPathName());
    EXPECT_TRUE(sizes->empty()) << "no block is processed";
    const auto back = readWav(output);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.samples.getNumSamples(), 0);
    EXPECT_EQ(progress, std::vector<double> { 1.0 });
}

// Exports render on a job of their own; the tails are still asked for on the
// message thread, with the build and again at the content's end.
TEST_F(OfflineExportRenderTest, TailsAreMeasuredOnTheMessageThreadWhileAJobRenders)
{
    juce::ThreadPool pool(1);
    std::atomic<bool> done { false };
    juce::String result;
    pool.addJob([&] {
        result = render(optionsAt(8000.0, 32, false), 0.5, 0.0f, 0.25);
        done = true;
    });
    ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return done.load(); }, 20000));
    ASSERT_EQ(result, output.getFullPathName());
    EXPECT_EQ(probe.tailsAsked, 2) << "once with the build, once at the content's end";
    EXPECT_EQ(probe.tailsAskedOffTheMessageThread, 0);
    EXPECT_EQ(readWav(output).samples.getNumSamples(), 6000) << "the tail still lengthens the file";
}

TEST_F(OfflineExportRenderTest, InvalidSamplesAreWrittenAsZero)
{
    for (const float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        ASSERT_EQ(render(optionsAt(8000.0, 32, false), 0.1, bad), output.getFullPathName());
        const auto back = readWav(output);
        ASSERT_EQ(back.samples.getNumSamples(), 800);
        EXPECT_EQ(back.samples.getMagnitude(0, 800), 0.0f);
    }
}

// A hosted plug-in's tail or a filter decaying in the export would otherwise
// crawl through denormal arithmetic, as it no longer does on the device.
TEST_F(OfflineExportRenderTest, TheGraphRendersWithDenormalsFlushed)
{
    const bool flushedBefore = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(false);
    const auto written = render(optionsAt(8000.0, 32, false), 0.5);
    const bool flushedAfter = juce::FloatVectorOperations::areDenormalsDisabled();
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(flushedBefore);
    ASSERT_EQ(written, output.getFullPathName());
    EXPECT_FALSE(probe.sizes.empty());
    EXPECT_EQ(probe.blocksWithDenormalsSupported, 0);
    EXPECT_FALSE(flushedAfter) << "the caller's thread gets its own setting back";
}

TEST_F(OfflineExportRenderTest, BitDepthsAndDither)
{
    const float lsb16 = 1.0f / 32768.0f;
    struct Case
    {
        int bits;
        bool dither;
        bool floating;
        float maxMagnitude;
        bool noise;
    };
    const Case cases[] = {
        { 16, true, false, lsb16, true },
        { 24, true, false, 1.0f / 8388608.0f, true },
        { 16, false, false, 0.0f, false },
        { 32, true, true, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.bits);
        ASSERT_EQ(render(optionsAt(8000.0, c.bits, c.dither), 1.0), output.getFullPathName());
        const auto back = readWav(output);
        ASSERT_TRUE(back.opened);
        EXPECT_EQ(back.bits, c.bits);
        EXPECT_EQ(back.floating, c.floating);
        const auto magnitude = back.samples.getMagnitude(0, back.samples.getNumSamples());
        EXPECT_LE(magnitude, c.maxMagnitude * 1.0001f);
        EXPECT_EQ(magnitude > 0.0f, c.noise);
        if (! c.noise)
            continue;
        // Seeded once per export: the noise of one block never repeats in the next.
        int same = 0;
        for (int i = 0; i < 512; ++i)
            same += back.samples.getSample(0, i) == back.samples.getSample(0, 512 + i) ? 1 : 0;
        EXPECT_LT(same, 400);
    }
}

TEST_F(OfflineExportRenderTest, DitherStaysBelowOneLeastSignificantBit)
{
    ExportDither dither;
    float largest = 0.0f;
    double sum = 0.0;
    constexpr int draws = 100000;
    for (int i = 0; i < draws; ++i)
    {
        const float value = dither.next();
        largest = std::max(largest, std::abs(value));
        sum += value;
    }
    EXPECT_LT(largest, 1.0f);
    EXPECT_NEAR(sum / draws, 0.0, 0.01);
}

TEST_F(OfflineExportRenderTest, Mp3IsRefusedWithoutAFile)
{
    EngineLogCapture log;
    OfflineExportOptions options;
    options.format = "MP3";
    EXPECT_TRUE(render(options, 1.0).isEmpty());
    EXPECT_FALSE(output.exists());
    EXPECT_EQ(log.count("[JUCE] \xe2\x9d\x8c JUCE native MP3 export is not available on this iOS build."), 1);
    EXPECT_FALSE(probe.built) << "nothing is built";
}

// Fails one step of the file layer.
class FailingFiles : public ExportFileLayer
{
public:
    enum class Step
    {
        create,
        writeAfter,
        finish,
        replace
    };
    FailingFiles(Step failing, std::int64_t bytes = 0) : step(failing), allowedBytes(bytes) {}

    std::unique_ptr<juce::OutputStream> create(const juce::File& file) override
    {
        if (step == Step::create)
            return nullptr;
        auto inner = ExportFileLayer::create(file);
        if (step != Step::writeAfter || inner == nullptr)
            return inner;
        return std::make_unique<FullDisk>(std::move(inner), allowedBytes);
    }
    bool finish(juce::OutputStream& stream) override
    {
        const bool ok = ExportFileLayer::finish(stream);
        return step == Step::finish ? false : ok;
    }
    bool replace(const juce::File& from, const juce::File& to) override
    {
        return step == Step::replace ? false : ExportFileLayer::replace(from, to);
    }

private:
    // A disk that fills up after a number of bytes.
    class FullDisk : public juce::OutputStream
    {
    public:
        FullDisk(std::unique_ptr<juce::OutputStream> target, std::int64_t room) : inner(std::move(target)), left(room) {}
        void flush() override { inner->flush(); }
        bool setPosition(juce::int64 position) override { return inner->setPosition(position); }
        juce::int64 getPosition() override { return inner->getPosition(); }
        bool write(const void* data, size_t bytes) override
        {
            if (static_cast<std::int64_t>(bytes) > left)
                return false;
            left -= static_cast<std::int64_t>(bytes);
            return inner->write(data, bytes);
        }

    private:
        std::unique_ptr<juce::OutputStream> inner;
        std::int64_t left;
    };

    Step step;
    std::int64_t allowedBytes;
};

TEST_F(OfflineExportRenderTest, FailuresLeaveTheEarlierFileAndNoTemporary)
{
    using Step = FailingFiles::Step;
    struct Case
    {
        const char* name;
        Step step;
        std::int64_t bytes;
    };
    const Case cases[] = {
        { "file cannot be created", Step::create, 0 },
        { "writer cannot write its header", Step::writeAfter, 0 },
        { "disk fills during the samples", Step::writeAfter, 20000 },
        { "flush fails", Step::finish, 0 },
        { "rename fails", Step::replace, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(output.replaceWithText("earlier"));
        FailingFiles files(c.step, c.bytes);
        progress.clear();
        EXPECT_TRUE(render(optionsAt(8000.0, 16, true), 2.0, 0.1f, 0.0, 512, files).isEmpty());
        EXPECT_EQ(output.loadFileAsString(), "earlier");
        EXPECT_EQ(folderEntries(), juce::StringArray { "mix.wav" });
    }
}

// A disk that fills while the stream's last buffered bytes go out: the stream
// reports no error for that short write, so the export must find the file
// short of what it wrote. A file size limit in a child process cuts the
// write at a chosen byte.
TEST_F(OfflineExportRenderTest, AFileCutShortAtItsEndIsAFailure)
{
    const auto options = optionsAt(8000.0, 16, false);
    ASSERT_EQ(render(options, 2.0, 0.1f), output.getFullPathName());
    const auto fullSize = static_cast<rlim_t>(output.getSize());
    for (const rlim_t shortBy : { rlim_t(1), rlim_t(100) })
    {
        ASSERT_TRUE(output.replaceWithText("earlier"));
        EXPECT_TRUE(tramelo::testing::passesWithFileSizeLimit(fullSize - shortBy, [&] {
            return render(options, 2.0, 0.1f).isEmpty() && output.loadFileAsString() == "earlier"
                   && folderEntries() == juce::StringArray { "mix.wav" };
        })) << "short by " << shortBy << " bytes";
    }
}

// A destination that cannot take the file fails the export and leaves the
// folder as it was: no file, no temporary, a folder at the name untouched.
TEST_F(OfflineExportRenderTest, UnwritableDestinationsFailCleanly)
{
    const juce::File root(juce::String(folder.path().string()));
    struct Case
    {
        const char* name;
        juce::File output;
    };
    ASSERT_TRUE(root.getChildFile("not-a-folder").replaceWithText("x"));
    ASSERT_TRUE(root.getChildFile("taken.wav").getChildFile("inside.txt").create());
    const Case cases[] = {
        { "a file where the folder should be", root.getChildFile("not-a-folder").getChildFile("mix.wav") },
        { "a missing folder", root.getChildFile("missing").getChildFile("mix.wav") },
        { "a folder taking the name", root.getChildFile("taken.wav") },
    };
    const auto everything = [&root] {
        juce::StringArray names;
        for (const auto& entry : root.findChildFiles(juce::File::findFilesAndDirectories, true, "*"))
            names.add(entry.getRelativePathFrom(root));
        names.sort(false);
        return names;
    };
    const auto before = everything();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        output = c.output;
        EXPECT_TRUE(render(optionsAt(8000.0, 16, true), 1.0).isEmpty());
        EXPECT_EQ(everything(), before);
        EXPECT_EQ(root.getChildFile("not-a-folder").loadFileAsString(), "x");
    }
}

TEST_F(OfflineExportRenderTest, SuccessReplacesAnEarlierFile)
{
    ASSERT_TRUE(output.replaceWithText("earlier"));
    ASSERT_EQ(render(optionsAt(8000.0, 24, false), 0.5, 0.5f), output.getFullPathName());
    const auto back = readWav(output);
    ASSERT_EQ(back.samples.getNumSamples(), 4000);
    EXPECT_NEAR(back.samples.getSample(1, 1234), 0.5f, 1e-6f);
    EXPECT_EQ(folderEntries(), juce::StringArray { "mix.wav" });
}

// Names that fill a folder entry's 255 bytes: the render is written beside
// them under a name that fits too, and nothing else stays in the folder.
TEST_F(OfflineExportRenderTest, ANameAtTheFolderEntryLimitIsWrittenAndReplaced)
{
    // Written in place: juce's own replacement goes through a longer sibling name.
    const auto writeEarlier = [this] { std::ofstream(output.getFullPathName().toStdString()) << "earlier"; };
    const std::string names[] = {
        tramelo::testing::repeatedText("\xea\xb0\x80", 83) + ".wav",    // Korean, 253 bytes
        tramelo::testing::repeatedText("\xe3\x81\x82", 83) + ".wav",    // Japanese, 253 bytes
        tramelo::testing::repeatedText("x", 251) + ".wav",                 // 255 bytes
    };
    for (const auto& name : names)
    {
        SCOPED_TRACE(name.size());
        output = juce::File(juce::String((folder / name).string()));
        writeEarlier();
        ASSERT_EQ(render(optionsAt(8000.0, 16, false), 0.5, 0.5f), output.getFullPathName());
        EXPECT_EQ(readWav(output).samples.getNumSamples(), 4000);

        // A failed rename keeps the earlier file and leaves no temporary.
        writeEarlier();
        FailingFiles files(FailingFiles::Step::replace);
        EXPECT_TRUE(render(optionsAt(8000.0, 16, false), 0.5, 0.5f, 0.0, 512, files).isEmpty());
        EXPECT_EQ(output.loadFileAsString(), "earlier");
        EXPECT_EQ(folderEntries(), juce::StringArray { output.getFileName() });
        ASSERT_TRUE(output.deleteFile());
    }
}

TEST_F(OfflineExportRenderTest, BuildFailureLogsAndLeavesNoFile)
{
    EngineLogCapture log;
    OfflineRenderRequest request { output, normaliseExportOptions({}), 512, 1.0, {} };
    const auto result = renderOfflineExport(request, OfflineExportModel {},
                                            [](OfflineExportGraph&, double, int, juce::String& error) {
                                                error = "Offline export graph could not create output node.";
                                                return false;
                                            });
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(log.count("[JUCE] Offline export graph could not create output node."), 1);
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(OfflineExportRenderTest, AnExceptionLeavesNoTemporaryFile)
{
    ASSERT_TRUE(output.replaceWithText("earlier"));
    OfflineRenderRequest request { output, normaliseExportOptions({}), 512, 1.0, {} };
    EXPECT_THROW(renderOfflineExport(request, OfflineExportModel {},
                                     [](OfflineExportGraph&, double, int, juce::String&) -> bool {
                                         throw std::runtime_error("build broke");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(output.loadFileAsString(), "earlier");
    EXPECT_EQ(folderEntries(), juce::StringArray { "mix.wav" });
}

// An export job's graph goes on the message thread however the job ends: its
// last step given up because the job was asked to stop just as it finished
// rendering, or an exception of the build.
TEST_F(OfflineExportRenderTest, TheGraphIsDestroyedOnTheMessageThreadHoweverTheJobEnds)
{
    for (const bool buildThrows : { false, true })
    {
        SCOPED_TRACE(buildThrows ? "the build throws" : "the last step is given up");
        auto where = std::make_shared<DestructionWatchEffect::Record>();
        std::atomic<bool> rendered { false };
        juce::WaitableEvent messageThreadLeft { true };
        juce::WaitableEvent jobEnded { true };
        OfflineRenderRequest request { output, normaliseExportOptions(optionsAt(8000.0, 16, false)), 512, 0.1,
                                       [&](double p) {
                                           if (p < 1.0 || rendered.exchange(true))
                                               return;
                                           juce::ThreadPoolJob::getCurrentThreadPoolJob()->signalJobShouldExit();
                                           // The step after this one finds no message loop turning.
                                           messageThreadLeft.wait(-1);
                                       } };
        const auto build = [&](OfflineExportGraph& graph, double rate, int block, juce::String&) {
            graph.setPlayConfigDetails(0, 2, rate, block);
            graph.addNode(std::make_unique<DestructionWatchEffect>(where));
            if (buildThrows)
                throw std::runtime_error("build broke");
            graph.prepareToPlay(rate, block);
            return true;
        };
        juce::ThreadPool pool(1);
        pool.addJob([&] {
            try
            {
                renderOfflineExport(request, OfflineExportModel {}, build);
            }
            catch (const std::runtime_error&)
            {
            }
            jobEnded.signal();
        });
        ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return rendered.load() || jobEnded.wait(0); }, 20000));
        messageThreadLeft.signal();
        ASSERT_TRUE(jobEnded.wait(-1));
        ASSERT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return where->destroyed.load(); }));
        EXPECT_TRUE(where->onMessageThread.load());
    }
}

// A shutdown asks the export's job to stop while it holds the message thread
// waiting for the job: a step the job posted there and the message thread has
// not begun is given up (and never runs later, when its caller is gone), so
// the job stops within the wait instead of being stopped by force.
TEST(ExportStepOnMessageThread, AStepNotBegunIsGivenUpWhenTheJobIsAskedToStop)
{
    ASSERT_NE(juce::MessageManager::getInstanceWithoutCreating(), nullptr);
    juce::ThreadPool pool(1);
    std::atomic<bool> posting { false };
    std::atomic<bool> answered { false };
    auto stepRan = std::make_shared<std::atomic<bool>>(false);
    pool.addJob([&, stepRan] {
        posting = true;
        const bool ran = runExportStepOnMessageThread([stepRan] { stepRan->store(true); });
        EXPECT_FALSE(ran);
        answered = true;
    });
    while (! posting)
        juce::Thread::yield();
    // The message thread is held here, as in the plug-in's destructor.
    EXPECT_TRUE(pool.removeAllJobs(true, 5000)) << "the job stopped within the wait";
    EXPECT_TRUE(answered.load());
    ASSERT_TRUE(runPostedMessages());
    EXPECT_FALSE(stepRan->load()) << "the given-up step never runs";

    // Asked to stop while the message loop turns on (a "shutdown" does not
    // wait for the job), no later step begins: after a restart it would act on
    // the next session.
    std::atomic<bool> stopped { false };
    auto lateStepRan = std::make_shared<std::atomic<bool>>(false);
    // Asked through the pool, as the shutdown asks: the pool's lock keeps the
    // job alive while it is told, where a bare signal raced the job's end.
    pool.addJob([&, lateStepRan] {
        EXPECT_TRUE(runExportStepOnMessageThread([&pool] {
            juce::MessageManager::callAsync([&pool] { pool.removeAllJobs(true, 0); });
        }));
        EXPECT_FALSE(runExportStepOnMessageThread([lateStepRan] { lateStepRan->store(true); }));
        stopped = true;
    });
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return stopped.load(); }, 5000));
    ASSERT_TRUE(runPostedMessages());
    EXPECT_FALSE(lateStepRan->load()) << "a step after the job was asked to stop";

    // Not asked to stop, the step runs and is waited for.
    std::atomic<bool> done { false };
    pool.addJob([&] {
        EXPECT_TRUE(runExportStepOnMessageThread([] {}));
        done = true;
    });
    EXPECT_TRUE(tramelo::testing::pumpMessageLoopUntil([&] { return done.load(); }, 5000));
}

TEST(OfflinePreRoll, WholeBlocksOfAtLeastFourSeconds)
{
    EXPECT_EQ(offlinePreRollSamples(48000.0, 512), 192000);
    EXPECT_EQ(offlinePreRollSamples(44100.0, 512), 176640);
    EXPECT_EQ(offlinePreRollSamples(8000.0, 4096), 32768);
    EXPECT_EQ(offlinePreRollSamples(100.0, 512), 1024) << "at least two blocks";
}

TEST(OfflinePlayHead, PositionFields)
{
    OfflineExportPlayHead head;
    OfflineExportModel model;
    model.tempoBpm = 500.0;
    setOfflinePlayHeadPosition(head, model, 3.0, 48000.0, true);
    const auto position = *head.getPosition();
    EXPECT_EQ(*position.getBpm(), 400.0);
    EXPECT_EQ(*position.getTimeInSamples(), 144000);
    EXPECT_EQ(*position.getPpqPosition(), 20.0);
    EXPECT_EQ(*position.getPpqPositionOfLastBarStart(), 20.0);
    EXPECT_TRUE(position.getIsPlaying());
    EXPECT_EQ(position.getTimeSignature()->numerator, 4);
    model.tempoBpm = 120.0;
    setOfflinePlayHeadPosition(head, model, -1.0, 0.0, false);
    const auto start = *head.getPosition();
    EXPECT_EQ(*start.getTimeInSeconds(), 0.0);
    EXPECT_EQ(*start.getPpqPositionOfLastBarStart(), 0.0);
    EXPECT_FALSE(start.getIsPlaying());
    EXPECT_FALSE(head.canControlTransport());
}

} // namespace
} // namespace tramelo_engine::testing
