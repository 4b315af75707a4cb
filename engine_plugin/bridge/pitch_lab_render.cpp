/*
 * Builds one stereo buffer by adding pieces of a source file into it, then soft-limits it and
 * writes it out. renderPitchLabAudioFile first copies the stretches of the timeline that no
 * suppressed range covers, then adds each segment at its target time. Both go through
 * renderPitchLabRange, which picks between a plain block-wise resample and a resample followed by
 * a pitch shift. Pieces are summed, so the buffer has to start cleared and the limiting has to
 * come last. The number reader and the two normalisers stand apart: the render does not call them.
 */
#include "engine_plugin/bridge/pitch_lab_render.h"

#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/effects/pitch_shift_audio_processor.h"
#include "engine_plugin/engine/analysis_audio_reader.h"
#include "engine_plugin/engine/offline_export_render.h"
#include "engine_plugin/engine/sample_grid.h"
#include "embedding/readable_audio_length.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace tramelo_engine
{
namespace
{
// Output frames per block; with the length ratio it bounds how much source mixResampledRange holds
// at once.
constexpr int mixBlockFrames = 4096;

// Maps output frame i of k to a position among n source samples. For n and k of at least 2 the
// first frame lands on 0 and the last on n - 1: with n = 5 and k = 9 the step is 4 / 8, so frame 3
// reads position 1.5. The spans never fall below 1, which keeps the division valid for a one-frame
// target.
struct Resampling
{
    double sourceSpan; // Gs
    double targetSpan; // Gd

    Resampling(std::int64_t n, std::int64_t k)
        : sourceSpan(n - 1 < 2 ? 1.0 : static_cast<double>(n - 1)),
          targetSpan(k - 1 < 2 ? 1.0 : static_cast<double>(k - 1))
    {
    }
    double position(std::int64_t i) const noexcept { return static_cast<double>(i) * sourceSpan / targetSpan; }
};

// Linear interpolation with both neighbours held inside the data: before the start it gives the
// first sample, past the end the last. The data must hold at least one sample.
float interpolate(const float* data, int length, double position) noexcept
{
    const int last = std::max(length - 1, 0);
    const int i0 = juce::jlimit(0, last, static_cast<int>(std::floor(position)));
    const int i1 = std::min(i0 + 1, last);
    const auto f = static_cast<float>(juce::jlimit(0.0, 1.0, position - i0));
    return data[i0] + (data[i1] - data[i0]) * f;
}

// Both output channels from the source window: left from channel 0, right
// from channel 1 when the window has it.
void addResampled(const juce::AudioBuffer<float>& window, int windowLength, double windowStart,
                  const Resampling& resampling, std::int64_t firstOutput, int count, juce::AudioBuffer<float>& target,
                  int targetStart)
{
    const float* left = window.getReadPointer(0);
    const float* right = window.getReadPointer(window.getNumChannels() >= 2 ? 1 : 0);
    for (int i = 0; i < count; ++i)
    {
        // Positions count from the start of the range, so the window's own offset is taken off.
        const double p = resampling.position(firstOutput + i) - windowStart;
        target.addSample(0, targetStart + i, interpolate(left, windowLength, p));
        target.addSample(1, targetStart + i, interpolate(right, windowLength, p));
    }
}

int windowChannels(const juce::AudioFormatReader& reader)
{
    return reader.numChannels < 2 ? 1 : static_cast<int>(reader.numChannels);
}

void mixResampledRange(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& render, std::int64_t first,
                       std::int64_t n, int start, int k)
{
    if (n <= 1 || k <= 0)
        return;
    const Resampling resampling(n, k);
    juce::AudioBuffer<float> window;
    for (int j = 0; j < k; j += mixBlockFrames)
    {
        const int c = std::min(mixBlockFrames, k - j);
        const auto from = juce::jlimit<std::int64_t>(0, n - 1, static_cast<std::int64_t>(std::floor(resampling.position(j))));
        // Reads only the source this block touches. Going from 48001 samples to 96001 frames, the
        // second block covers positions 2048 to 4095.5 and reads samples 2048 to 4097; the 2 added
        // to the ceiling makes room for the right-hand neighbour.
        const auto to = juce::jlimit<std::int64_t>(
            from + 1, n + 1, static_cast<std::int64_t>(std::ceil(resampling.position(j + c - 1))) + 2);
        const int length = static_cast<int>(std::max<std::int64_t>(to - from, 1));
        // The allocation is reused from block to block, so old samples stay in it until the clear.
        window.setSize(windowChannels(reader), length, false, false, true);
        window.clear();
        reader.read(&window, 0, length, first + from, true, true);
        addResampled(window, length, static_cast<double>(from), resampling, j, c, render, start + j);
    }
}

// Source times are in seconds, target times in ms. Resampling to the target length also moves the
// pitch, so the shift has to cancel that as well as add the wanted semitones.
void renderPitchLabRange(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& render, double srcStart,
                         double srcEnd, double dstStartMs, double dstEndMs, double semitones)
{
    if (srcEnd <= srcStart + 0.0005 || dstEndMs <= dstStartMs + 0.5)
        return;
    const double sourceRate = reader.sampleRate;
    const auto length = static_cast<double>(tramelo::readableLengthInSamples(reader));
    // Each range holds the samples from the first at or after its start up to
    // the first at or after its end: a range and the one that goes on from
    // it share no sample, which both would add into (a click at every seam).
    const auto sampleAt = [](double seconds, double rate, double limit) {
        return juce::jlimit(0.0, limit, firstSampleAtOrAfter(seconds, 0.0, rate));
    };
    const auto first = static_cast<std::int64_t>(sampleAt(srcStart, sourceRate, length));
    const auto last = static_cast<std::int64_t>(sampleAt(srcEnd, sourceRate, length));
    const auto n = std::max<std::int64_t>(last - first, 0);
    // Fewer than two samples leave nothing to interpolate between; the upper bound lets n + 2 fit
    // in an int below.
    if (n < 2 || n > 2147483639)
        return;
    const double frames = render.getNumSamples();
    const int start = static_cast<int>(sampleAt(dstStartMs / 1000.0, pitchLabSampleRate, frames));
    const int end = static_cast<int>(sampleAt(dstEndMs / 1000.0, pitchLabSampleRate, frames));
    const int k = end - start;
    if (k <= 0)
        return;
    // The pitch change, in semitones, that the resampling itself brings. One second spread over
    // two gives 12 * log2(0.5) = -12, so with semitones at 0 the shifter is asked for +12 to hold
    // the pitch.
    const double stretch = 12.0 * std::log2(std::max(srcEnd - srcStart, 0.001) / std::max((dstEndMs - dstStartMs) / 1000.0, 0.001));
    // A stretch of 0.03 semitones is a length ratio of about 1.0017. Below that no shifter is run,
    // and the range is mixed block by block instead of being loaded whole.
    if (std::abs(semitones) < 0.01 && std::abs(stretch) < 0.03)
    {
        mixResampledRange(reader, render, first, n, start, k);
        return;
    }
    juce::AudioBuffer<float> whole(windowChannels(reader), static_cast<int>(n) + 2);
    whole.clear();
    reader.read(&whole, 0, static_cast<int>(n), first, true, true);
    // The shifter works in place, so the range needs a buffer of its own: shifting render directly
    // would also shift what other ranges had already added.
    juce::AudioBuffer<float> stereo(2, k);
    stereo.clear();
    addResampled(whole, static_cast<int>(n) + 2, 0.0, Resampling(n, k), 0, k, stereo, 0);
    // The limit is what eight passes of 12 semitones can reach.
    pitchShiftBufferInPlace(stereo, pitchLabSampleRate, juce::jlimit(-96.0, 96.0, semitones - stretch));
    for (int channel = 0; channel < 2; ++channel)
        render.addFrom(channel, start, stereo, channel, 0, k);
}

} // namespace

double readPitchLabNumber(const tramelo::embedding::EncodableMap* map, const char* key)
{
    if (map == nullptr)
        return 0.0;
    const auto found = map->find(tramelo::embedding::EncodableValue(std::string(key)));
    if (found == map->end())
        return 0.0;
    const auto& value = found->second;
    double number = 0.0;
    if (const auto* d = value.getIf<double>())
        number = *d;
    else if (const auto* i = value.getIf<std::int32_t>())
        number = *i;
    else if (const auto* l = value.getIf<std::int64_t>())
        number = static_cast<double>(*l);
    else if (const auto* text = value.getIf<std::string>())
    {
        // Text has to consist of number characters alone once trimmed: "1.5e2" reads 150, while
        // "12 ms" reads 0.
        const auto trimmed = toJuceString(*text).trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly("0123456789+-.eE"))
            return 0.0;
        number = trimmed.getDoubleValue();
    }
    return std::isfinite(number) ? number : 0.0;
}

std::vector<PitchLabRange> normaliseSuppressedRanges(std::vector<PitchLabRange> ranges)
{
    std::vector<PitchLabRange> kept;
    for (auto range : ranges)
    {
        // Swapping before the length test lets a reversed range survive: 500 to 200 becomes 200 to
        // 500. Order and overlaps stay as given, since the render sorts the ranges and steps over
        // overlaps itself.
        if (range.startMs > range.endMs)
            std::swap(range.startMs, range.endMs);
        if (range.endMs > range.startMs + 1.0)
            kept.push_back(range);
    }
    return kept;
}

std::vector<PitchLabSegment> normalisePitchLabSegments(std::vector<PitchLabSegment> segments)
{
    std::vector<PitchLabSegment> kept;
    for (auto segment : segments)
    {
        segment.semitones = juce::jlimit(-48.0, 48.0, segment.semitones);
        // A reversed segment is dropped here, not swapped. A NaN bound fails the comparison and
        // drops the segment too.
        if (segment.originalEndMs > segment.originalStartMs + 1.0 && segment.targetEndMs > segment.targetStartMs + 1.0)
            kept.push_back(segment);
    }
    return kept;
}

void pitchShiftBufferInPlace(juce::AudioBuffer<float>& buffer, double sampleRate, double semitones)
{
    const int frames = buffer.getNumSamples();
    if (frames <= 0 || std::abs(semitones) < 0.01)
        return;
    // A shift of 19 semitones takes two passes of 9.5, each run on the result of the one before.
    const int passes = juce::jlimit(1, 8, static_cast<int>(std::ceil(std::abs(semitones) / 12.0)));
    const auto perPass = static_cast<float>(semitones / passes);
    juce::MidiBuffer midi;
    for (int pass = 0; pass < passes; ++pass)
    {
        // A new shifter for each pass carries no state over from the last. It is prepared for the
        // full length because the whole buffer goes through as one block.
        auto shifter = std::make_unique<PitchShiftAudioProcessor>();
        shifter->prepareToPlay(sampleRate, std::max(frames, 512));
        shifter->rawParameter("mix")->store(100.0f);
        shifter->rawParameter("semitones")->store(juce::jlimit(-12.0f, 12.0f, perPass));
        midi.clear();
        shifter->processBlock(buffer, midi);
    }
}

juce::String renderPitchLabAudioFile(const PitchLabRenderRequest& request)
{
    if (request.output == juce::File())
        return {};
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto reader = createRegularFileReader(formats, request.source);
    if (reader == nullptr)
        return {};

    double trimStart = request.trimStartMs;
    double trimEnd = request.trimEndMs;
    // An empty or reversed trim, such as the 0 to 0 defaults, runs from trimStart to the end of
    // the file.
    if (trimStart >= trimEnd)
        trimEnd = static_cast<double>(tramelo::readableLengthInSamples(*reader)) * 1000.0 / std::max(reader->sampleRate, 1.0);

    const double wanted = std::ceil(request.outputDurationMs * pitchLabSampleRate / 1000.0);
    // A duration that is not finite becomes one frame, because converting NaN to an int is
    // undefined.
    const int frames = static_cast<int>(juce::jlimit(1.0, static_cast<double>(maximumPitchLabFrames),
                                                     std::isfinite(wanted) ? wanted : 1.0));
    juce::AudioBuffer<float> render(2, frames);
    render.clear();

    auto ranges = request.suppressedRanges;
    std::stable_sort(ranges.begin(), ranges.end(),
                     [](const PitchLabRange& a, const PitchLabRange& b) { return a.startMs < b.startMs; });

    const double duration = request.sourceTimelineDurationMs;
    const double timelineSpan = std::max(duration, 1.0);
    // Source ms per timeline ms. A trim of 1000 to 3000 under a 4000 ms timeline gives 0.5, so t =
    // 2000 maps to 0.5 * 2000 + 1000 = 2000 ms, or 2.0 s.
    const double scale = std::max(trimEnd - trimStart, 1.0) / timelineSpan;
    const auto toSource = [&](double t) { return (scale * juce::jlimit(0.0, timelineSpan, t) + trimStart) / 1000.0; };

    // The cursor is the furthest suppressed end so far, so nested ranges never move it back. With
    // 1000 to 2000, 1500 to 1800 and a duration of 5000, the copied parts are 0 to 1000 and 2000
    // to 5000. Gaps of 4 ms or less are left silent.
    double cursor = 0.0;
    for (const auto& range : ranges)
    {
        const double from = juce::jlimit(0.0, std::max(duration, 0.0), range.startMs);
        const double to = juce::jlimit(0.0, std::max(duration, 0.0), range.endMs);
        if (from > cursor + 4.0)
            renderPitchLabRange(*reader, render, toSource(cursor), toSource(from), cursor, from, 0.0);
        cursor = std::max(cursor, to);
    }
    if (cursor < duration - 4.0)
        renderPitchLabRange(*reader, render, toSource(cursor), toSource(duration), cursor, duration, 0.0);

    // Segments add to what is already there, so one placed over an unsuppressed stretch sounds
    // together with it.
    for (const auto& segment : request.segments)
        renderPitchLabRange(*reader, render, toSource(segment.originalStartMs), toSource(segment.originalEndMs),
                            segment.targetStartMs, segment.targetEndMs, segment.semitones);

    for (int channel = 0; channel < 2; ++channel)
    {
        float* data = render.getWritePointer(channel);
        // Summed pieces can pass full scale; tanh brings them back within -1 to 1 before the
        // 24-bit write. A sample of 2.0 becomes about 0.96, and one of 0.1 stays near 0.098.
        for (int i = 0; i < frames; ++i)
            data[i] = std::tanh(0.98f * data[i]);
    }

    // Written beside the target and renamed over it: the older file is never
    // deleted first, so a failed render leaves it as it was.
    const auto temporary = temporaryExportSibling(request.output);
    auto& files = ExportFileLayer::standard();
    // The rename runs only after a successful write; if either step fails, the temporary file is
    // removed.
    if (! writeCheckedWav(files, temporary, render, pitchLabSampleRate, 24) || ! files.replace(temporary, request.output))
    {
        temporary.deleteFile();
        return {};
    }
    return request.output.getFullPathName();
}

} // namespace tramelo_engine
