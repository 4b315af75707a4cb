#include "app/helpers/media/audio_export_plan.h"

#include "embedding/common/number_text.h"

#include <array>
#include <cstdlib>

namespace tramelo
{
namespace
{
constexpr std::array<int, 9> mp3Rates { 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000 };

// The resampler and its precision for a quality.
std::string resamplerFor(const std::string& quality)
{
    if (quality == "draft")
        return ":resampler=swr";
    if (quality == "good")
        return ":resampler=soxr:precision=20";
    return ":resampler=soxr:precision=28";
}

// Any format but WAV and FLAC is encoded as MP3.
std::string encodedFormat(const std::string& format)
{
    return format == "wav" || format == "flac" ? format : "mp3";
}
} // namespace

int AudioExportPlan::normalizeSampleRate(const std::string& format, int sampleRate)
{
    if (format != "mp3")
        return sampleRate;
    int nearest = mp3Rates.front();
    for (const int rate : mp3Rates)
    {
        const auto distance = std::abs(static_cast<long long>(rate) - sampleRate);
        const auto best = std::abs(static_cast<long long>(nearest) - sampleRate);
        if (distance <= best) // a tie goes to the higher rate
            nearest = rate;
    }
    return nearest;
}

std::string AudioExportPlan::wavCodecForBitDepth(int bitDepth)
{
    if (bitDepth == 24)
        return "pcm_s24le";
    if (bitDepth == 32)
        return "pcm_f32le";
    return "pcm_s16le";
}

std::vector<int> AudioExportPlan::uiSampleRatesForFormat(const std::string&)
{
    return { 44100, 48000 };
}

bool AudioExportPlan::canUseNativeWavExport(const std::string& format, const std::string& channelMode, bool normalize)
{
    return format == "wav" && channelMode == "stereo" && ! normalize;
}

std::string AudioExportPlan::buildResampleFilter(const std::string& format, const std::string& resampleQuality,
                                                 int sampleRate, bool wavDithering)
{
    auto step = "aresample=" + std::to_string(normalizeSampleRate(format, sampleRate)) + resamplerFor(resampleQuality);
    if (format == "wav")
        step += std::string(":dither_method=") + (wavDithering ? "triangular" : "none");
    return step;
}

std::string AudioExportPlan::buildMp3EncodePrepFilter(const std::string& resampleQuality, int sampleRate)
{
    return "aresample=" + std::to_string(normalizeSampleRate("mp3", sampleRate)) + resamplerFor(resampleQuality)
           + ":osf=s16:dither_method=triangular";
}

std::string AudioExportPlan::buildExportFilter(const std::string& channelMode, const std::string& format, bool normalize,
                                               double normalizeTargetDb, const std::string& resampleQuality,
                                               int sampleRate, bool wavDithering)
{
    const bool mono = channelMode == "mono";
    std::vector<std::string> steps;
    const std::string channelStep = mono ? "pan=mono|c0=0.5*c0+0.5*c1" : "aformat=channel_layouts=stereo";
    // Not printf: a decimal comma from the user's locale would split the chain.
    const std::string loudnessStep = "loudnorm=I=-14:LRA=11:TP=" + fixedDecimalsText(normalizeTargetDb, 1) + ":linear=true";
    if (format != "wav" && format != "flac")
    {
        steps = { channelStep };
        if (normalize)
            steps.push_back(loudnessStep);
        steps.push_back(buildMp3EncodePrepFilter(resampleQuality, sampleRate));
        steps.push_back(std::string("aformat=sample_fmts=s16:channel_layouts=") + (mono ? "mono" : "stereo"));
    }
    else if (normalize)
    {
        // The loudness filter works at 192 kHz; resampling after it lets the
        // chosen resampler and dither make the final rate and sample width.
        steps = { channelStep, loudnessStep, buildResampleFilter(format, resampleQuality, sampleRate, wavDithering) };
    }
    else
    {
        steps = { buildResampleFilter(format, resampleQuality, sampleRate, wavDithering), channelStep };
    }
    std::string chain;
    for (const auto& step : steps)
        chain += (chain.empty() ? "" : ",") + step;
    return chain;
}

std::vector<std::string> AudioExportPlan::buildEncodeArgs(const AudioExportPlanSettings& s)
{
    const auto format = encodedFormat(s.format);
    const auto rate = std::to_string(normalizeSampleRate(format, s.sampleRate));
    const std::string channels = s.channelMode == "mono" ? "1" : "2";
    std::vector<std::string> arguments;
    const auto filter = buildExportFilter(s.channelMode, format, s.normalize, s.normalizeTargetDb, s.resampleQuality,
                                          s.sampleRate, s.wavDithering);
    if (! filter.empty())
        arguments.insert(arguments.end(), { "-af", filter });
    if (format == "wav")
        arguments.insert(arguments.end(), { "-c:a", wavCodecForBitDepth(s.wavBitDepth) });
    else if (format == "flac")
        arguments.insert(arguments.end(),
                         { "-c:a", "flac", "-compression_level", "8", "-sample_fmt", s.wavBitDepth < 24 ? "s16" : "s32" });
    else
    {
        arguments.insert(arguments.end(), { "-c:a", "libmp3lame", "-sample_fmt", "s16p" });
        if (s.mp3Mode == "cbr")
            arguments.insert(arguments.end(), { "-b:a", std::to_string(s.mp3BitrateKbps) + "k" });
        else
            arguments.insert(arguments.end(), { "-q:a", std::to_string(s.mp3VbrQuality) });
    }
    arguments.insert(arguments.end(), { "-ac", channels, "-ar", rate });
    return arguments;
}

std::vector<std::string> AudioExportPlan::buildFfmpegArgs(const AudioExportPlanSettings& settings,
                                                          const std::string& inputPath, const std::string& outputPath)
{
    std::vector<std::string> arguments { "-i", inputPath };
    const auto encode = buildEncodeArgs(settings);
    arguments.insert(arguments.end(), encode.begin(), encode.end());
    arguments.insert(arguments.end(), { "-y", outputPath });
    return arguments;
}

} // namespace tramelo
