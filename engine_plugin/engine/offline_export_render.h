#pragma once

#include "engine_plugin/engine/offline_export_graph.h"
#include "engine_plugin/engine/offline_export_model.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo_engine
{

// The file steps of an export, replaceable so that tests can fail any of them.
class ExportFileLayer
{
public:
    virtual ~ExportFileLayer() = default;
    // A buffered stream on a new file; null when it cannot be opened.
    virtual std::unique_ptr<juce::OutputStream> create(const juce::File& file);
    // Flushes what the stream buffers; false when anything failed to reach the file.
    [[nodiscard]] virtual bool finish(juce::OutputStream& stream);
    // Puts `from` in place of `to` in one step (the target is never deleted first).
    [[nodiscard]] virtual bool replace(const juce::File& from, const juce::File& to);
    // Removes a file left behind by a failed export.
    virtual void discard(const juce::File& file);

    static ExportFileLayer& standard();
};

// A hidden sibling of an export's output that the render is written to and
// then renamed from; it fits a folder entry whenever the output's name does.
juce::File temporaryExportSibling(const juce::File& output);

// A stereo WAV writer on a new file whose every failed write, including the
// header the writer finishes when it goes, is seen by close().
class CheckedWavFile
{
public:
    CheckedWavFile(ExportFileLayer& files, const juce::File& file, double sampleRate, int bitsPerSample);
    ~CheckedWavFile();

    // Null when the file or the writer could not be made.
    juce::AudioFormatWriter* writer() noexcept { return wavWriter.get(); }
    bool hasFailed() const noexcept { return failed; }
    // Finishes the header and flushes; true when everything reached the file.
    bool close();

private:
    ExportFileLayer& files;
    const juce::File target;
    bool failed = false;
    std::unique_ptr<juce::OutputStream> stream;
    std::unique_ptr<juce::AudioFormatWriter> wavWriter;
};

// Writes the buffer's first two channels to a new WAV file through the layer;
// true only when every byte and the finished header reached the disk.
[[nodiscard]] bool writeCheckedWav(ExportFileLayer& files, const juce::File& file, const juce::AudioBuffer<float>& buffer,
                                   double sampleRate, int bitsPerSample);

// The triangular dither source: a 48-bit linear congruential generator seeded
// once per export, so its noise never repeats with the block.
class ExportDither
{
public:
    static constexpr std::uint64_t seed = 0x5472616D;

    // r1 - r2 of two draws, between -1 and 1.
    float next() noexcept;

private:
    double draw() noexcept;
    std::uint64_t state = seed;
};

struct OfflineRenderRequest
{
    juce::File output;
    OfflineExportOptions options;
    int blockSize = 512;
    double endSeconds = 0.0;
    std::function<void(double)> progress;
};

// Builds the graph through `build` (message thread), renders it with pre-roll
// to a temporary sibling of the output and puts the file in place. The path on
// success, else empty; an earlier file at the output path stays as it was.
// `release` runs on the message thread before the graph goes.
juce::String renderOfflineExport(
    const OfflineRenderRequest& request, const OfflineExportModel& model,
    const std::function<bool(OfflineExportGraph&, double rate, int block, juce::String& error)>& build,
    ExportFileLayer& files = ExportFileLayer::standard());

// The pre-roll in samples: at least two blocks and four seconds, whole blocks.
std::int64_t offlinePreRollSamples(double sampleRate, int blockSize) noexcept;

// True on a pool job's thread when the job was asked to stop (its pool is
// going away): exports and stress tests end early.
bool renderJobCancelled() noexcept;

// Runs the step on the message thread: directly on it or without a message
// loop, else posted and awaited. False when it could not run.
bool runExportStepOnMessageThread(const std::function<void()>& step);

} // namespace tramelo_engine
