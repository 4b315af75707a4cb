#include "engine_plugin/engine/analysis_audio_reader.h"

#include "embedding/common/non_finite_samples.h"
#include "embedding/installed_program.h"
#include "embedding/media_tool_input.h"
#include "embedding/private_folder.h"
#include "embedding/regular_file_reader.h"
#include "engine_plugin/engine/asset_work_stop.h"
#include "engine_plugin/engine/audio_features.h"
#include "embedding/readable_audio_length.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>


namespace tramelo_engine
{
namespace
{
// A long video can take a while to decode; a hung ffmpeg must not hold the
// asset thread for ever.
constexpr int analysisFfmpegTimeoutMs = 5 * 60 * 1000;
constexpr int stereoAnalysisChunkFrames = 32768;
// The decoded scratch file is 32-bit float: about 46 minutes of 48 kHz stereo
// per GiB. A small crafted file must not fill the disk through it.
constexpr std::uintmax_t analysisDecodeMaxBytes = std::uintmax_t { 4 } << 30;
// Whole-file decodes read the source this many frames at a time.
constexpr int analysisReadBlockFrames = 1 << 16;

std::int32_t analysisLengthOf(const juce::AudioFormatReader& reader) noexcept
{
    return static_cast<std::int32_t>(
        std::clamp<std::int64_t>(tramelo::readableLengthInSamples(reader), 0, std::numeric_limits<std::int32_t>::max()));
}

bool isAnalysisRate(double rate) noexcept { return rate == analysisTargetRate; }

// A double position limited to lo..hi before it becomes an integer.
std::int32_t limitedAnalysisPosition(double value, std::int32_t lo, std::int32_t hi) noexcept
{
    if (! (value > lo))
        return lo;
    return value >= hi ? hi : static_cast<std::int32_t>(value);
}

// Reads frames of the first channel (and the second when `right`) and makes
// non-finite samples silence: one NaN in a float file, from a filter that blew
// up, would otherwise turn every sum over the file, and every feature built on
// it, into nonsense.
void readFiniteSamples(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& buffer, int startInBuffer, int count,
                       juce::int64 position, bool right)
{
    reader.read(&buffer, startInBuffer, count, position, true, right);
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        tramelo::replaceNonFiniteSamples(buffer.getWritePointer(channel, startInBuffer), count);
}

void removeAnalysisWorkFolder(const std::filesystem::path& folder) noexcept
{
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// The interpolator's step; returns the input samples used. It sums in float:
// neighbours near the largest float (finite, in a damaged float file) can add
// up to infinity or NaN, which read as silence like those of the file.
int interpolateFinite(juce::LagrangeInterpolator& interpolator, double ratio, const float* input, int available,
                      float* output, int count) noexcept
{
    const int used = interpolator.process(ratio, input, output, count, available, 0);
    tramelo::replaceNonFiniteSamples(output, count);
    return used;
}

// Output samples at the speed ratio from `available` input samples, zeros
// after them, through a fresh interpolator.
void resampleForAnalysis(double ratio, const float* input, int available, float* output, int count) noexcept
{
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    interpolateFinite(interpolator, ratio, input, available, output, count);
}
} // namespace

AnalysisAudioReader::~AnalysisAudioReader()
{
    formatReader.reset();
    if (! workFolder.empty())
        removeAnalysisWorkFolder(workFolder);
}

std::unique_ptr<AnalysisAudioReader> AnalysisAudioReader::open(juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<AnalysisAudioReader> opened(new AnalysisAudioReader());
    opened->formatReader = createRegularFileReader(formats, file);
    // A WAV written as a stream and never finished states no length at all,
    // and the framework reads it as empty; ffmpeg reads it to its end. A file
    // that is really empty stays as the framework read it.
    if (opened->formatReader != nullptr && tramelo::readableLengthInSamples(*opened->formatReader) > 0)
        return opened;
    if (! file.existsAsFile())
        return nullptr;
    auto framework = std::move(opened->formatReader);
    const auto asTheFrameworkReadIt = [&opened, &framework]() -> std::unique_ptr<AnalysisAudioReader> {
        if (framework == nullptr)
            return nullptr; // the destructor removes the work folder
        opened->formatReader.reset();
        removeAnalysisWorkFolder(std::exchange(opened->workFolder, {}));
        opened->formatReader = std::move(framework);
        return std::move(opened);
    };

    try
    {
        opened->workFolder = tramelo::private_folder::createUniqueFolder(tramelo::private_folder::cacheFolder(),
                                                                         "analysis_decode_");
    }
    catch (const std::exception&)
    {
        return asTheFrameworkReadIt();
    }
    const auto decoded = opened->workFolder / "decoded.wav";
    if (decodeWithFfmpeg(file, decoded))
    {
        juce::WavAudioFormat wav;
        opened->formatReader.reset(wav.createReaderFor(new juce::FileInputStream(juce::File(decoded.string())), true));
    }
    return opened->formatReader != nullptr ? std::move(opened) : asTheFrameworkReadIt();
}

std::vector<std::string> ffmpegDecodeArguments(const tramelo::MediaToolInput& input, const std::filesystem::path& output)
{
    std::vector<std::string> arguments { "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
    const auto inputArguments = input.arguments();
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    arguments.insert(arguments.end(), { "-map", "0:a:0", "-vn", "-sn", "-dn", "-c:a", "pcm_f32le", "-f", "wav", "-fs",
                                        std::to_string(analysisDecodeMaxBytes), output.string() });
    return arguments;
}

bool decodeWithFfmpeg(const juce::File& input, const std::filesystem::path& output)
{
    const auto opened = tramelo::MediaToolInput::open(input.getFullPathName().toStdString());
    const auto program = tramelo::installedProgramPath("ffmpeg");
    if (! opened.has_value() || program.empty())
        return false;
    // A shutdown waits for this job: asked to stop, it ends the tool at once
    // rather than after the time-out. What the tool says is not kept.
    const AssetWorkStop stop;
    const tramelo::ChildStreams discarded { [](tramelo::ChildStream, std::string_view) {}, stop.token() };
    const auto run = tramelo::runChildProgram(program, ffmpegDecodeArguments(*opened, output), analysisFfmpegTimeoutMs,
                                              discarded, tramelo::ChildOutputLimit { output.string(), analysisDecodeMaxBytes },
                                              opened->descriptor());
    std::error_code error;
    const auto size = std::filesystem::file_size(output, error);
    if (run.finishedInTime && run.exitCode == 0 && ! run.outputLimitExceeded && ! error && size > 0
        && size <= analysisDecodeMaxBytes)
        return true;
    std::filesystem::remove(output, error);
    return false;
}

std::vector<float> decodeMono16k(juce::AudioFormatManager& formats, const juce::File& file, int maxSamples)
{
    const auto opened = AnalysisAudioReader::open(formats, file);
    if (opened == nullptr)
        return {};
    auto& reader = opened->reader();
    const double rate = reader.sampleRate;
    std::int32_t length = analysisLengthOf(reader);
    // A reader without a rate has no time base to resampleForAnalysis from.
    if (length <= 0 || ! (rate > 0.0))
        return {};
    const double ratio = rate / analysisTargetRate;
    if (maxSamples > 0)
        length = std::min(length, limitedAnalysisPosition(std::max(1.0, std::ceil(ratio * maxSamples)), 1, length));

    int outLength = length;
    if (! isAnalysisRate(rate))
    {
        const double wanted = std::ceil(length / ratio);
        outLength = wanted >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
                        ? std::numeric_limits<std::int32_t>::max()
                        : static_cast<int>(wanted);
    }
    if (maxSamples > 0 && maxSamples < outLength)
        outLength = maxSamples;
    if (outLength < 1)
        return {};

    // The source is read in blocks into a window that the interpolator
    // drains, so no buffer holds the whole file at its own rate. Before the
    // last block it is given only outputs whose input is all in the window
    // (two samples to spare), so its output is that of one call over the
    // whole source; after the last block it runs on into zeros, as then.
    const int capacity = static_cast<int>(std::min<double>(
        length, std::max<double>(analysisReadBlockFrames, std::ceil(ratio) + 4.0)));
    juce::AudioBuffer<float> window(1, capacity);
    std::vector<float> output(static_cast<std::size_t>(outLength), 0.0f);
    juce::LagrangeInterpolator interpolator;
    interpolator.reset();
    int pending = 0;
    std::int32_t readPosition = 0;
    int produced = 0;
    while (produced < outLength)
    {
        if (assetWorkAskedToStop())
            return {};
        const int count = std::min(capacity - pending, length - readPosition);
        if (count > 0)
        {
            window.clear(pending, count);
            readFiniteSamples(reader, window, pending, count, readPosition, false);
            pending += count;
            readPosition += count;
        }
        float* samples = window.getWritePointer(0);
        const bool last = readPosition >= length;
        if (isAnalysisRate(rate))
        {
            const int kept = std::min(pending, outLength - produced);
            std::copy_n(samples, kept, output.begin() + produced);
            produced += kept;
            pending = 0;
            if (last)
                break;
            continue;
        }
        const int wanted = last ? outLength - produced
                                : std::min(outLength - produced, static_cast<int>((pending - 2) / ratio));
        const int used = std::min(
            interpolateFinite(interpolator, ratio, samples, pending, output.data() + produced, wanted), pending);
        produced += wanted;
        std::copy(samples + used, samples + pending, samples);
        pending -= used;
    }
    return output;
}

std::vector<float> decodeMono16kFrom(juce::AudioFormatManager& formats, const juce::File& file, std::int32_t start16k,
                                     int maxSamples)
{
    if (start16k <= 0)
        return decodeMono16k(formats, file, maxSamples);
    const auto opened = AnalysisAudioReader::open(formats, file);
    if (opened == nullptr)
        return {};
    auto& reader = opened->reader();
    const std::int32_t length = analysisLengthOf(reader);
    if (length <= 0 || ! (reader.sampleRate > 0.0))
        return {};
    const double total16k = std::ceil(length * analysisTargetRate / reader.sampleRate);
    if (static_cast<double>(start16k) >= total16k)
        return {};
    double count = total16k - start16k;
    if (maxSamples > 0)
        count = std::min(count, static_cast<double>(maxSamples));
    return readMonoBlock16k(reader, length, start16k, static_cast<int>(std::min(count, static_cast<double>(std::numeric_limits<int>::max()))));
}

std::vector<float> readMonoBlock16k(juce::AudioFormatReader& reader, std::int32_t length, std::int32_t start16k,
                                    int blockSamples)
{
    if (blockSamples < 1 || length < 1)
        return {};
    const double rate = reader.sampleRate;
    if (! isAnalysisRate(rate))
    {
        if (! (rate > 0.0))
            return {};
        const double ratio = rate / analysisTargetRate;
        const std::int32_t start = limitedAnalysisPosition(std::floor(start16k * ratio), 0, length - 1);
        const std::int32_t count = std::min(limitedAnalysisPosition(std::ceil(blockSamples * ratio) + 8.0, 1, length),
                                            length - start);
        juce::AudioBuffer<float> source(1, count);
        source.clear();
        readFiniteSamples(reader, source, 0, count, start, false);
        std::vector<float> block(static_cast<std::size_t>(blockSamples), 0.0f);
        // Once five zeros past the input fill the interpolator's history, the
        // rest of the block is silence: never interpolate it (a header's rate
        // of gigahertz would cost billions of steps).
        const int fed = limitedAnalysisPosition(std::ceil((count + 5) / ratio) + 1.0, 1, blockSamples);
        resampleForAnalysis(ratio, source.getReadPointer(0), count, block.data(), fed);
        return block;
    }
    const std::int32_t start = std::clamp(start16k, 0, length - 1);
    const int count = std::min(blockSamples, length - start);
    if (count <= 0)
        return {};
    juce::AudioBuffer<float> source(1, count);
    source.clear();
    readFiniteSamples(reader, source, 0, count, start, false);
    std::vector<float> block(static_cast<std::size_t>(blockSamples), 0.0f);
    std::copy_n(source.getReadPointer(0), count, block.begin());
    return block;
}

std::vector<std::vector<float>> readAnalysisExcerpts(juce::AudioFormatManager& formats, const juce::File& file,
                                                     int blockSamples, int blockCount, double trimStartMs,
                                                     double trimEndMs)
{
    if (blockSamples <= 0 || blockCount <= 0)
        return {};
    const auto opened = AnalysisAudioReader::open(formats, file);
    if (opened == nullptr)
        return {};
    auto& reader = opened->reader();
    const std::int32_t length = analysisLengthOf(reader);
    const double rate = reader.sampleRate;
    if (length <= 0 || ! (rate > 0.0))
        return {};
    const std::int32_t length16 =
        isAnalysisRate(rate) ? length
                           : limitedAnalysisPosition(std::ceil(length / (rate / analysisTargetRate)), 0,
                                             std::numeric_limits<std::int32_t>::max());
    if (length16 <= 0)
        return {};

    constexpr double samplesPerMs = analysisTargetRate / 1000.0;
    const std::int32_t start = limitedAnalysisPosition(std::floor(std::max(0.0, trimStartMs) * samplesPerMs), 0, length16);
    std::int32_t end = length16;
    if (trimEndMs > trimStartMs)
        end = limitedAnalysisPosition(std::ceil(std::max(trimEndMs, trimStartMs) * samplesPerMs), start, length16);
    const std::int32_t span = end > start ? end - start : length16 - start;
    if (span <= 0)
        return {};

    std::vector<std::vector<float>> blocks;
    if (span <= blockSamples)
    {
        blocks.push_back(readMonoBlock16k(reader, length, start, blockSamples));
        return blocks;
    }
    const std::int32_t room = span - blockSamples;
    for (int i = 0; i < blockCount; ++i)
    {
        const double fraction = blockCount > 1 ? static_cast<double>(i) / (blockCount - 1) : 0.5;
        const std::int32_t offset = limitedAnalysisPosition(std::round(room * fraction), 0, room);
        blocks.push_back(readMonoBlock16k(reader, length, start + offset, blockSamples));
    }
    return blocks;
}

juce::NamedValueSet analyzeStereo(juce::AudioFormatManager& formats, const juce::File& file)
{
    juce::NamedValueSet result;
    result.set("phase_corr", 1.0);
    result.set("side_ratio", 0.0);
    result.set("stereo_imbalance", 0.0);

    const auto opened = AnalysisAudioReader::open(formats, file);
    if (opened == nullptr)
        return result;
    auto& reader = opened->reader();
    const juce::int64 length = tramelo::readableLengthInSamples(reader);
    if (length <= 0)
        return result;

    const bool twoChannels = reader.numChannels >= 2;
    juce::AudioBuffer<float> chunk(twoChannels ? 2 : 1, stereoAnalysisChunkFrames);
    double sumLL = 0.0, sumRR = 0.0, sumSS = 0.0, sumMM = 0.0, sumLR = 0.0;
    juce::int64 frames = 0;
    for (juce::int64 position = 0; position < length; position += stereoAnalysisChunkFrames)
    {
        if (assetWorkAskedToStop())
            return result;
        const int count = static_cast<int>(std::min<juce::int64>(stereoAnalysisChunkFrames, length - position));
        chunk.clear();
        readFiniteSamples(reader, chunk, 0, count, position, twoChannels);
        const float* left = chunk.getReadPointer(0);
        const float* right = chunk.getReadPointer(twoChannels ? 1 : 0);
        for (int i = 0; i < count; ++i)
        {
            const double l = left[i];
            const double r = right[i];
            const double side = (l - r) / 2.0;
            const double mid = (l + r) / 2.0;
            sumLL += l * l;
            sumRR += r * r;
            sumSS += side * side;
            sumMM += mid * mid;
            sumLR += l * r;
        }
        frames += count;
    }
    if (frames == 0)
        return result;

    const auto clamp = clampFeature;
    const double n = static_cast<double>(frames);
    const double rmsL = std::sqrt(sumLL / n);
    const double rmsR = std::sqrt(sumRR / n);
    result.set("phase_corr", clamp(sumLR / std::sqrt(sumRR * sumLL + 1e-12), -1.0, 1.0));
    result.set("side_ratio", clamp(std::sqrt(sumSS / n) / (std::sqrt(sumMM / n) + 1e-9), 0.0, 2.0));
    result.set("stereo_imbalance", clamp(std::abs(rmsL - rmsR) / (rmsL + rmsR + 1e-9), 0.0, 1.0));
    return result;
}

} // namespace tramelo_engine
