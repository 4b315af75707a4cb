#pragma once

#include <string>
#include <vector>

namespace tramelo
{

// One export's choices as plain values: the enumerations by their member
// names ("wav", "stereo", "cbr", "best"), numbers as integers.
struct AudioExportPlanSettings
{
    std::string channelMode = "stereo";
    std::string format = "wav";
    int mp3BitrateKbps = 192;
    std::string mp3Mode = "cbr";
    int mp3VbrQuality = 2;
    bool normalize = false;
    double normalizeTargetDb = -1.0;
    std::string resampleQuality = "best";
    int sampleRate = 44100;
    int wavBitDepth = 16;
    bool wavDithering = true;
};

// How the media tool turns a rendered mix into the exported file. Pure
// functions: no state, no input or output, no failure. A format other than
// "wav" and "flac" is MP3; a quality other than "draft" and "good" is best.
struct AudioExportPlan
{
    // Every argument of the conversion, the two paths as elements of their own.
    static std::vector<std::string> buildFfmpegArgs(const AudioExportPlanSettings& settings, const std::string& inputPath,
                                                    const std::string& outputPath);
    // The arguments between the input and "-y" and the output: filter, codec,
    // channels and rate.
    static std::vector<std::string> buildEncodeArgs(const AudioExportPlanSettings& settings);
    static std::string buildExportFilter(const std::string& channelMode, const std::string& format, bool normalize,
                                         double normalizeTargetDb, const std::string& resampleQuality, int sampleRate,
                                         bool wavDithering);
    static std::string buildResampleFilter(const std::string& format, const std::string& resampleQuality, int sampleRate,
                                           bool wavDithering);
    static std::string buildMp3EncodePrepFilter(const std::string& resampleQuality, int sampleRate);
    static int normalizeSampleRate(const std::string& format, int sampleRate);
    static std::string wavCodecForBitDepth(int bitDepth);
    static std::vector<int> uiSampleRatesForFormat(const std::string& format);
    static bool canUseNativeWavExport(const std::string& format, const std::string& channelMode, bool normalize);
};

} // namespace tramelo
