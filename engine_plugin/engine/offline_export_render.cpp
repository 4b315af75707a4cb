#include "engine_plugin/engine/offline_export_render.h"
#include "engine_plugin/engine/asset_work_stop.h"

#include "engine_plugin/bridge/call_on_message_thread.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/engine/sample_grid.h"
#include "embedding/common/non_finite_samples.h"
#include "embedding/temp_sibling_name.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <vector>

namespace tramelo_engine
{
namespace
{
constexpr int outputBufferBytes = 32768;
constexpr double maximumTailSeconds = 20.0;
// Far below where the render loop's sample arithmetic would overflow.
constexpr double maximumRenderSamples = 4.0e18;

// Hands the writer a stream it may own and delete, while the export keeps the
// real stream to flush and check after the writer has finished the header.
class TrackedStream final : public juce::OutputStream
{
public:
    TrackedStream(juce::OutputStream& target, bool& failedFlag) : inner(target), failed(failedFlag) {}

    void flush() override { inner.flush(); }
    bool setPosition(juce::int64 position) override { return note(inner.setPosition(position)); }
    juce::int64 getPosition() override { return inner.getPosition(); }
    bool write(const void* data, size_t bytes) override { return note(inner.write(data, bytes)); }

private:
    bool note(bool ok)
    {
        failed = failed || ! ok;
        return ok;
    }

    juce::OutputStream& inner;
    bool& failed;
};

double longestTail(OfflineExportGraph& graph)
{
    double tail = 0.0;
    for (auto* node : graph.getNodes())
        if (auto* processor = node->getProcessor())
        {
            // Bypassed by the graph alone, it passes its input untouched and
            // rings nothing after the mix: its tail would only add silence. A
            // processor with a bypass of its own (a hosted plug-in) may still
            // ring out under it, so its tail counts.
            if (node->isBypassed() && processor->getBypassParameter() == nullptr)
                continue;
            const double seconds = processor->getTailLengthSeconds();
            if (std::isfinite(seconds) && seconds > tail)
                tail = seconds;
        }
    return std::min(tail, maximumTailSeconds);
}

// Takes each node's latency, in node order, into `latencies`; true when one
// differs from what it held. The graph compensates the latencies as they were
// when it last sorted its render sequence. Allocates only to size the list.
bool takeNodeLatencies(const juce::AudioProcessorGraph& graph, std::vector<int>& latencies)
{
    const auto& nodes = graph.getNodes();
    const auto count = static_cast<std::size_t>(nodes.size());
    bool moved = latencies.size() != count;
    latencies.resize(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        auto* processor = nodes.getUnchecked(static_cast<int>(i))->getProcessor();
        const int latency = processor != nullptr ? processor->getLatencySamples() : 0;
        moved = moved || latencies[i] != latency;
        latencies[i] = latency;
    }
    return moved;
}

// Runs steps of the render loop on the message thread, where hosted plug-ins
// answer for their tails and report their latencies. A post from the loop
// would allocate there, so the loop only raises a step's flag, which a timer
// started on the message thread with the graph looks for. The timer posts the
// step in turn: it then runs after every message the loop's blocks brought
// about before it asked (a plug-in's report of its new latency among them).
// Made and destroyed on the message thread; a render running there runs its
// steps at once.
class LoopSteps final : private juce::Timer
{
public:
    enum Step
    {
        settleLatency,
        measureTail,
        stepCount
    };
    using Operations = std::array<std::function<void()>, stepCount>;

    LoopSteps(Operations operations, bool pollForRequests)
        : shared(std::make_shared<Shared>(std::move(operations))), polled(pollForRequests)
    {
        if (polled)
            startTimer(pollMs);
    }
    ~LoopSteps() override { stopTimer(); }

    // Render thread, each step once. False when the job was cancelled, or the
    // message loop stopped, before the message thread began the step.
    bool run(Step step)
    {
        if (! polled)
        {
            shared->operations[step]();
            return true;
        }
        shared->asked[step].store(true);
        return shared->hands[step].wait([] {
            auto* manager = juce::MessageManager::getInstanceWithoutCreating();
            return renderJobCancelled() || manager == nullptr || manager->hasStopMessageBeenSent();
        });
    }

private:
    static constexpr int pollMs = 10;

    // Kept by a posted step too, which may outlive this once the loop gave it up.
    struct Shared
    {
        explicit Shared(Operations steps) : operations(std::move(steps)) {}
        Operations operations;
        std::array<std::atomic<bool>, stepCount> asked {};
        std::array<MessageThreadHandOff, stepCount> hands;
    };

    void timerCallback() override
    {
        bool allPosted = true;
        for (std::size_t step = 0; step < stepCount; ++step)
        {
            if (! posted[step] && shared->asked[step].load())
            {
                posted[step] = true;
                if (! juce::MessageManager::callAsync(
                        [kept = shared, step] { kept->hands[step].runUnlessGivenUp(kept->operations[step]); }))
                    shared->hands[step].abandon();
            }
            allPosted = allPosted && posted[step];
        }
        if (allPosted)
            stopTimer();
    }

    std::shared_ptr<Shared> shared;
    const bool polled;
    std::array<bool, stepCount> posted {};
};

// Writes a block's stereo samples. JUCE's float path into an integer format
// converts through scratch arrays it allocates at every call; these are made
// once, for the block, and convert as it does.
class BlockWriter
{
public:
    BlockWriter(juce::AudioFormatWriter& target, int blockSize)
        : writer(target), block(blockSize),
          converted(target.isFloatingPoint() ? 0 : static_cast<std::size_t>(2 * blockSize))
    {
    }

    bool write(const juce::AudioBuffer<float>& buffer, int offset, int count)
    {
        if (writer.isFloatingPoint() || count > block)
            return writer.writeFromAudioSampleBuffer(buffer, offset, count);
        const int* channels[3] = { converted.data(), converted.data() + block, nullptr };
        for (int channel = 0; channel < 2; ++channel)
        {
            const float* from = buffer.getReadPointer(channel, offset);
            int* to = converted.data() + channel * block;
            for (int i = 0; i < count; ++i)
            {
                const double sample = from[i];
                to[i] = sample <= -1.0  ? std::numeric_limits<int>::min()
                        : sample >= 1.0 ? std::numeric_limits<int>::max()
                                        : juce::roundToInt(std::numeric_limits<int>::max() * sample);
            }
        }
        return writer.write(channels, count);
    }

private:
    juce::AudioFormatWriter& writer;
    const int block;
    std::vector<int> converted;
};

void scrubInvalidSamples(juce::AudioBuffer<float>& buffer, int count) noexcept
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        tramelo::replaceNonFiniteSamples(buffer.getWritePointer(channel), count);
}
} // namespace

CheckedWavFile::CheckedWavFile(ExportFileLayer& fileLayer, const juce::File& file, double sampleRate,
                               int bitsPerSample)
    : files(fileLayer), target(file), stream(files.create(file))
{
    if (stream == nullptr)
        return;
    auto tracked = std::make_unique<TrackedStream>(*stream, failed);
    wavWriter.reset(juce::WavAudioFormat().createWriterFor(tracked.get(), sampleRate, 2,
                                                           static_cast<unsigned>(bitsPerSample), {}, 0));
    if (wavWriter != nullptr)
        tracked.release(); // the writer owns it now
}

CheckedWavFile::~CheckedWavFile()
{
    close();
}

bool CheckedWavFile::close()
{
    if (stream == nullptr)
        return false;
    // The stream reports a refused write but not a short one of its last
    // buffered bytes (a disk filling at the end): the closed file must reach
    // as far as everything written.
    const auto written = stream->getPosition();
    wavWriter.reset(); // finishes the header through the tracked stream
    const bool ok = ! failed && files.finish(*stream);
    stream.reset();
    return ok && target.getSize() >= written;
}

bool writeCheckedWav(ExportFileLayer& files, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                     double sampleRate, int bitsPerSample)
{
    try
    {
        CheckedWavFile wav(files, file, sampleRate, bitsPerSample);
        const bool written = wav.writer() != nullptr
                             && wav.writer()->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
        return wav.close() && written;
    }
    catch (...)
    {
        // No half-written file survives an exception either.
        if (file.exists())
            files.discard(file);
        throw;
    }
}

juce::File temporaryExportSibling(const juce::File& output)
{
    const auto sibling = tramelo::uniqueTempSibling(output.getFullPathName().toStdString(), ".part");
    return juce::File(juce::String::fromUTF8(sibling.c_str()));
}

std::unique_ptr<juce::OutputStream> ExportFileLayer::create(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file, outputBufferBytes);
    if (! stream->openedOk())
        return nullptr;
    return stream;
}

bool ExportFileLayer::finish(juce::OutputStream& stream)
{
    stream.flush();
    if (auto* file = dynamic_cast<juce::FileOutputStream*>(&stream))
        return file->getStatus().wasOk();
    return true;
}

bool ExportFileLayer::replace(const juce::File& from, const juce::File& to)
{
    // rename(2) swaps the name over in one step; JUCE's move would delete the target first.
    return std::rename(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

void ExportFileLayer::discard(const juce::File& file)
{
    file.deleteFile();
}

ExportFileLayer& ExportFileLayer::standard()
{
    static ExportFileLayer layer;
    return layer;
}

double ExportDither::draw() noexcept
{
    state = (state * 25214903917ULL + 11ULL) & ((std::uint64_t { 1 } << 48) - 1);
    return std::min(static_cast<double>(state >> 16) / 4294967296.0, 0.9999999);
}

float ExportDither::next() noexcept
{
    const double r1 = draw();
    const double r2 = draw();
    return static_cast<float>(r1 - r2);
}

std::int64_t offlinePreRollSamples(double sampleRate, int blockSize) noexcept
{
    const auto block = static_cast<std::int64_t>(std::max(blockSize, 1));
    const auto wanted = std::max<std::int64_t>(2 * block, static_cast<std::int64_t>(std::ceil(4.0 * sampleRate)));
    return (wanted + block - 1) / block * block;
}

bool renderJobCancelled() noexcept
{
    return assetWorkAskedToStop();
}

bool runExportStepOnMessageThread(const std::function<void()>& step)
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (manager == nullptr || manager->isThisTheMessageThread())
    {
        step();
        return true;
    }
    // A shutdown asks the job to stop while it holds the message thread
    // waiting for the job: a step not yet begun is then given up, so the job
    // stops within that wait. Nor does a step begin once the job was asked to
    // stop, even with the loop turning: after a restart it would act on the
    // next session (hold its live rendering for an export that never ends it).
    auto* const job = juce::ThreadPoolJob::getCurrentThreadPoolJob();
    const auto asked = [job] { return job != nullptr && job->shouldExit(); };
    if (asked())
        return false;
    bool ran = false;
    const bool claimed = runOnMessageThreadUnlessGivenUp(
        [&] {
            if (asked())
                return;
            ran = true;
            step();
        },
        asked);
    return claimed && ran;
}

namespace
{
juce::String renderToFile(const OfflineRenderRequest& request, const OfflineExportModel& model,
                          const std::function<bool(OfflineExportGraph&, double, int, juce::String&)>& build,
                          ExportFileLayer& files, const juce::File& temporary);
} // namespace

juce::String renderOfflineExport(
    const OfflineRenderRequest& request, const OfflineExportModel& model,
    const std::function<bool(OfflineExportGraph&, double rate, int block, juce::String& error)>& build,
    ExportFileLayer& files)
{
    if (request.options.format == "mp3")
    {
        engineDebugLog("\xe2\x9d\x8c JUCE native MP3 export is not available on this iOS build.");
        return {};
    }
    if (request.output == juce::File())
        return {};
    // A clip time that is infinite, or too far off for a sample count, would
    // count as no samples at all and write an empty file reported as written.
    if (! (firstSampleAtOrAfter(request.endSeconds + maximumTailSeconds, 0.0, request.options.sampleRate)
           < maximumRenderSamples))
    {
        engineDebugLog("Offline export range is too long to render.");
        return {};
    }
    const auto temporary = temporaryExportSibling(request.output);
    try
    {
        return renderToFile(request, model, build, files, temporary);
    }
    catch (...)
    {
        // No half-written file survives an exception either.
        if (temporary.exists())
            files.discard(temporary);
        throw;
    }
}

namespace
{
juce::String renderToFile(const OfflineRenderRequest& request, const OfflineExportModel& model,
                          const std::function<bool(OfflineExportGraph&, double, int, juce::String&)>& build,
                          ExportFileLayer& files, const juce::File& temporary)
{
    const auto& options = request.options;
    const int block = request.blockSize < 1 ? 512 : juce::jlimit(64, 4096, request.blockSize);
    const double rate = options.sampleRate;
    const int bits = options.wavBitDepth;
    CheckedWavFile file(files, temporary, rate, bits);
    auto* writer = file.writer();
    if (writer == nullptr)
    {
        file.close();
        files.discard(temporary);
        return {};
    }

    // Its hosted plug-ins go on the message thread however this job ends:
    // cancelled, given up at the last step or left by an exception.
    std::unique_ptr<OfflineExportGraph, DestroyOnMessageThread> graph(new OfflineExportGraph());
    std::unique_ptr<LoopSteps, DestroyOnMessageThread> loopSteps;
    bool built = false;
    juce::String error;
    // A hosted plug-in answers for its tail on the message thread only, so
    // the tail is measured there, with the build and again at the content end.
    double tail = 0.0;
    // The graph holds every path back to its longest, so its output is late
    // by that much: those first samples are rendered and dropped, and as many
    // more rendered at the end, for the file to hold the mix on the timeline.
    int latency = 0;
    std::vector<int> compensated;
    const auto readLatency = [&] {
        latency = graph->getLatencySamples();
        takeNodeLatencies(*graph, compensated);
    };
    // A plug-in may report its latency only once it processes: the graph then
    // sorts its render sequence again to compensate it, as playback does (the
    // legality pass is the only public way), and the file starts by as much.
    const auto settleLatency = [&] {
        if (! takeNodeLatencies(*graph, compensated))
            return;
        graph->removeIllegalConnections(juce::AudioProcessorGraph::UpdateKind::sync);
        latency = graph->getLatencySamples();
    };
    double tailAtContentEnd = 0.0;
    auto* const manager = juce::MessageManager::getInstanceWithoutCreating();
    const bool renderOnMessageThread = manager == nullptr || manager->isThisTheMessageThread();
    if (! runExportStepOnMessageThread([&] {
            built = build(*graph, rate, block, error);
            if (built)
            {
                tail = longestTail(*graph);
                readLatency();
                loopSteps.reset(new LoopSteps({ settleLatency, [&] { tailAtContentEnd = longestTail(*graph); } },
                                              ! renderOnMessageThread));
            }
        }))
        built = false;
    // The build's deferred edits leave a rebuild of the graph pending on the
    // message thread, which would swap a new render sequence, with buffers of
    // its own to grow again, in under a running render. It runs before this
    // later step, so the render starts on the sequence it keeps to the end.
    if (built && ! renderOnMessageThread && ! runExportStepOnMessageThread(readLatency))
        built = false;
    clearLastExportInstrumentReports();

    bool ok = built;
    // A step given up for a cancellation: the message thread may be waiting for this job.
    bool cancelled = renderJobCancelled();
    if (! built && error.isNotEmpty())
        engineDebugLog(error.toRawUTF8());

    if (built)
    {
        // The file ends where the last clip's last sample does, by the rule
        // that places the clips: an end that binary puts a hair past its
        // sample would otherwise add a sample of silence.
        const auto lengthWith = [&request, rate](double seconds) {
            return static_cast<std::int64_t>(firstSampleAtOrAfter(seconds + request.endSeconds, 0.0, rate));
        };
        auto total = lengthWith(tail);
        if (total > 0)
        {
            // As on the device's thread: the export renders the same graph
            // with denormals flushed.
            const juce::ScopedNoDenormals noDenormals;
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            BlockWriter blockWriter(*writer, block);
            const auto preRoll = offlinePreRollSamples(rate, block);
            // Where the file's first sample comes out of the graph.
            auto firstWritten = preRoll + std::max(latency, 0);
            graph->setBlockTime(static_cast<double>(-preRoll) / rate, false);
            setOfflinePlayHeadPosition(graph->playHead, model, 0.0, rate, false);
            graph->transport.seconds.store(0.0);
            graph->transport.playing.store(false);

            ExportDither dither;
            const bool dithering = options.wavDithering && bits < 32;
            const float ditherScale = 1.0f / static_cast<float>(std::int64_t { 1 } << (bits - 1));
            std::int64_t written = 0;
            double reported = 0.0;
            // Lanes may set what the effects ring with (a Delay's time, sync,
            // feedback, mix), and a Delay whose sync a lane switched off holds
            // the last synced time: the tail is measured again as the block
            // with the content's last sample starts, with the lanes applied.
            const auto contentSamples = lengthWith(0.0);
            bool tailRemeasured = false;
            // Whole blocks to the end, as a device renders them: gain and pan
            // ramp over a block, so a shorter last one would sound otherwise.
            const int n = block;
            for (std::int64_t a = 0; a < total + firstWritten && ok; a += block)
            {
                if (renderJobCancelled())
                {
                    engineDebugLog("Offline export cancelled");
                    cancelled = true;
                    ok = false;
                    break;
                }
                // The pre-roll lets the effects settle: a latency reported in
                // it is compensated from here, the pre-roll's last block left
                // for the new render sequence to be taken up.
                if (a + block == preRoll)
                {
                    if (! loopSteps->run(LoopSteps::settleLatency))
                    {
                        cancelled = renderJobCancelled();
                        if (cancelled)
                            engineDebugLog("Offline export cancelled");
                        ok = false;
                        break;
                    }
                    firstWritten = preRoll + std::max(latency, 0);
                }
                buffer.clear();
                midi.clear();
                const bool rendering = a >= preRoll;
                const double t = static_cast<double>(a - preRoll) / rate;
                graph->setBlockTime(t, rendering);
                setOfflinePlayHeadPosition(graph->playHead, model, rendering ? t : 0.0, rate, rendering);
                const double s = (rendering ? t : 0.0) + options.timelineStartSeconds;
                graph->transport.seconds.store(std::max(s, 0.0));
                graph->transport.playing.store(rendering);
                graph->applyAutomationAt(s, rendering ? s + n / rate : s);
                if (rendering && ! tailRemeasured && a - preRoll + n >= contentSamples)
                {
                    tailRemeasured = true;
                    if (loopSteps->run(LoopSteps::measureTail))
                        total = std::max(total, lengthWith(tailAtContentEnd));
                }
                graph->processBlock(buffer, midi);
                scrubInvalidSamples(buffer, n);

                const auto offset = static_cast<int>(std::max<std::int64_t>(firstWritten - a, 0));
                const auto count = static_cast<int>(std::min<std::int64_t>(firstWritten - a + total, n)) - offset;
                if (count >= 1)
                {
                    if (dithering)
                        for (int channel = 0; channel < 2; ++channel)
                        {
                            float* data = buffer.getWritePointer(channel, offset);
                            for (int i = 0; i < count; ++i)
                                data[i] += dither.next() * ditherScale;
                        }
                    ok = blockWriter.write(buffer, offset, count) && ! file.hasFailed();
                    written += count;
                }
                // A longer tail found on the way never takes the progress back.
                reported = std::max(reported, static_cast<double>(written) / static_cast<double>(total));
                if (request.progress)
                    request.progress(juce::jlimit(0.0, 1.0, reported));
            }
        }
        if (ok && request.progress)
            request.progress(1.0);
    }

    // Cancelled, the message thread may be the one waiting for this job to
    // stop: the graph goes there later instead of being waited for.
    if (! cancelled)
        runExportStepOnMessageThread([&graph, &loopSteps] {
            loopSteps.reset();
            recordLastExportInstrumentReports(*graph);
            graph.reset();
        });
    loopSteps.reset();
    graph.reset();
    ok = file.close() && ok;
    // Asked to stop once the last block was in, or before a render with no
    // blocks: a cancelled export still puts no file in place.
    if (ok && renderJobCancelled())
    {
        engineDebugLog("Offline export cancelled");
        ok = false;
    }

    if (! ok || ! files.replace(temporary, request.output))
    {
        files.discard(temporary);
        return {};
    }
    return request.output.getFullPathName();
}
} // namespace

} // namespace tramelo_engine
