#include "app/helpers/media/audio_export_plan.h"
#include "app/screens/audio_editor/audio_export_settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>

namespace tramelo
{
namespace
{
using Args = std::vector<std::string>;

bool holds(const Args& arguments, const std::string& value)
{
    return std::find(arguments.begin(), arguments.end(), value) != arguments.end();
}

std::string after(const Args& arguments, const std::string& flag)
{
    const auto found = std::find(arguments.begin(), arguments.end(), flag);
    return found == arguments.end() || found + 1 == arguments.end() ? std::string() : *(found + 1);
}

TEST(AudioExportPlanTest, BuildsTheWholeListWithPathsAsPlainElements)
{
    AudioExportPlanSettings wav;
    wav.sampleRate = 48000;
    wav.wavBitDepth = 24;
    EXPECT_EQ(AudioExportPlan::buildFfmpegArgs(wav, "/t/mix.wav", "/t/out.wav"),
              (Args { "-i", "/t/mix.wav", "-af",
                      "aresample=48000:resampler=soxr:precision=28:dither_method=triangular,aformat=channel_layouts=stereo",
                      "-c:a", "pcm_s24le", "-ac", "2", "-ar", "48000", "-y", "/t/out.wav" }));

    AudioExportPlanSettings mp3;
    mp3.format = "mp3";
    mp3.mp3BitrateKbps = 320;
    mp3.channelMode = "mono";
    mp3.normalize = true;
    mp3.resampleQuality = "good";
    EXPECT_EQ(AudioExportPlan::buildFfmpegArgs(mp3, "/t/mix.wav", "/t/out.mp3"),
              (Args { "-i", "/t/mix.wav", "-af",
                      "pan=mono|c0=0.5*c0+0.5*c1,loudnorm=I=-14:LRA=11:TP=-1.0:linear=true,"
                      "aresample=44100:resampler=soxr:precision=20:osf=s16:dither_method=triangular,"
                      "aformat=sample_fmts=s16:channel_layouts=mono",
                      "-c:a", "libmp3lame", "-sample_fmt", "s16p", "-b:a", "320k", "-ac", "1", "-ar", "44100", "-y",
                      "/t/out.mp3" }));

    // A name that would have closed a quoted argument stays one element.
    const std::string hostile = "/t/a\" -y /tmp/other.wav \"b\\";
    const auto arguments = AudioExportPlan::buildFfmpegArgs(wav, hostile, hostile + ".out");
    EXPECT_EQ(arguments[1], hostile);
    EXPECT_EQ(arguments.back(), hostile + ".out");
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "-y"), 1);
}

TEST(AudioExportPlanTest, SnapsMp3RatesAndKeepsOthers)
{
    const struct
    {
        const char* format;
        int rate;
        int expected;
        int normalized; // what normalizeSampleRate gives for the format as named
    } cases[] = {
        { "mp3", 96000, 48000, 48000 }, { "mp3", 46050, 48000, 48000 }, { "mp3", 10000, 11025, 11025 },
        { "mp3", 0, 8000, 8000 },       { "mp3", -5, 8000, 8000 },      { "mp3", 32000, 32000, 32000 },
        { "ogg", 10000, 11025, 10000 }, { "wav", 96000, 96000, 96000 }, { "flac", 96000, 96000, 96000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.rate));
        EXPECT_EQ(AudioExportPlan::normalizeSampleRate(c.format, c.rate), c.normalized);
        AudioExportPlanSettings settings;
        settings.format = c.format;
        settings.sampleRate = c.rate;
        const auto arguments = AudioExportPlan::buildEncodeArgs(settings);
        EXPECT_EQ(after(arguments, "-ar"), std::to_string(c.expected));
        EXPECT_NE(after(arguments, "-af").find("aresample=" + std::to_string(c.expected) + ":"), std::string::npos);
    }
}

TEST(AudioExportPlanTest, ChoosesSampleFormatsCodecsAndRateArguments)
{
    const struct
    {
        const char* format;
        int bitDepth;
        const char* flag;
        const char* expected;
    } cases[] = {
        { "flac", 16, "-sample_fmt", "s16" }, { "flac", 20, "-sample_fmt", "s16" }, { "flac", 24, "-sample_fmt", "s32" },
        { "flac", 32, "-sample_fmt", "s32" }, { "wav", 20, "-c:a", "pcm_s16le" },    { "wav", 16, "-c:a", "pcm_s16le" },
        { "wav", 24, "-c:a", "pcm_s24le" },   { "wav", 32, "-c:a", "pcm_f32le" },    { "ogg", 24, "-c:a", "libmp3lame" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.bitDepth));
        AudioExportPlanSettings settings;
        settings.format = c.format;
        settings.wavBitDepth = c.bitDepth;
        EXPECT_EQ(after(AudioExportPlan::buildEncodeArgs(settings), c.flag), c.expected);
    }

    AudioExportPlanSettings mp3;
    mp3.format = "mp3";
    mp3.mp3Mode = "vbr";
    mp3.mp3VbrQuality = 4;
    auto arguments = AudioExportPlan::buildEncodeArgs(mp3);
    EXPECT_EQ(after(arguments, "-q:a"), "4");
    EXPECT_FALSE(holds(arguments, "-b:a"));
    mp3.mp3Mode = "cbr";
    arguments = AudioExportPlan::buildEncodeArgs(mp3);
    EXPECT_EQ(after(arguments, "-b:a"), "192k");
    EXPECT_FALSE(holds(arguments, "-q:a"));
}

TEST(AudioExportPlanTest, BuildsResamplingAndFilterChains)
{
    EXPECT_EQ(AudioExportPlan::buildResampleFilter("flac", "best", 48000, true), "aresample=48000:resampler=soxr:precision=28");
    EXPECT_EQ(AudioExportPlan::buildResampleFilter("wav", "draft", 44100, false),
              "aresample=44100:resampler=swr:dither_method=none");
    EXPECT_EQ(AudioExportPlan::buildResampleFilter("wav", "x", 44100, true),
              "aresample=44100:resampler=soxr:precision=28:dither_method=triangular");
    EXPECT_EQ(AudioExportPlan::buildMp3EncodePrepFilter("draft", 44100),
              "aresample=44100:resampler=swr:osf=s16:dither_method=triangular");

    const struct
    {
        const char* name;
        const char* format;
        const char* channelMode;
        bool normalize;
        double ceiling;
        std::string expected;
    } cases[] = {
        { "wav off", "wav", "stereo", false, -1.0,
          "aresample=44100:resampler=soxr:precision=28:dither_method=triangular,aformat=channel_layouts=stereo" },
        { "flac off", "flac", "mono", false, -1.0, "aresample=44100:resampler=soxr:precision=28,pan=mono|c0=0.5*c0+0.5*c1" },
        // Normalised: the chosen resampler and dither come after the loudness step.
        { "wav on", "wav", "stereo", true, -0.3,
          "aformat=channel_layouts=stereo,loudnorm=I=-14:LRA=11:TP=-0.3:linear=true,"
          "aresample=44100:resampler=soxr:precision=28:dither_method=triangular" },
        { "flac on", "flac", "mono", true, -2.0,
          "pan=mono|c0=0.5*c0+0.5*c1,loudnorm=I=-14:LRA=11:TP=-2.0:linear=true,aresample=44100:resampler=soxr:precision=28" },
        { "mp3 off", "mp3", "stereo", false, -1.0,
          "aformat=channel_layouts=stereo,aresample=44100:resampler=soxr:precision=28:osf=s16:dither_method=triangular,"
          "aformat=sample_fmts=s16:channel_layouts=stereo" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AudioExportPlan::buildExportFilter(c.channelMode, c.format, c.normalize, c.ceiling, "best", 44100, true),
                  c.expected);
    }
}

// The process's numeric locale switched to one that writes a decimal comma
// (the toolkit leaves the user's locale in place once it has asked for the
// region), put back when the test ends.
class CommaDecimalLocale
{
public:
    CommaDecimalLocale() : previous(std::setlocale(LC_NUMERIC, nullptr))
    {
        for (const char* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "ru_RU.UTF-8", "es_ES.UTF-8" })
            if (std::setlocale(LC_NUMERIC, name) != nullptr && std::strcmp(std::localeconv()->decimal_point, ",") == 0)
                return;
        std::setlocale(LC_NUMERIC, previous.c_str());
        previous.clear();
    }
    ~CommaDecimalLocale()
    {
        if (! previous.empty())
            std::setlocale(LC_NUMERIC, previous.c_str());
    }
    bool active() const { return ! previous.empty(); }

private:
    std::string previous;
};

TEST(AudioExportPlanTest, CeilingKeepsItsDecimalPointUnderACommaLocale)
{
    const CommaDecimalLocale locale;
    if (! locale.active())
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // A comma would end the loudness step and start a filter named "0".
    EXPECT_EQ(AudioExportPlan::buildExportFilter("stereo", "mp3", true, -1.0, "best", 44100, true),
              "aformat=channel_layouts=stereo,loudnorm=I=-14:LRA=11:TP=-1.0:linear=true,"
              "aresample=44100:resampler=soxr:precision=28:osf=s16:dither_method=triangular,"
              "aformat=sample_fmts=s16:channel_layouts=stereo");
    EXPECT_EQ(exportCeilingText(-0.3), "-0.3 dB");
}

TEST(AudioExportPlanTest, OffersTwoRatesAndRendersPlainStereoWavDirectly)
{
    for (const char* format : { "wav", "mp3", "flac", "ogg" })
        EXPECT_EQ(AudioExportPlan::uiSampleRatesForFormat(format), (std::vector<int> { 44100, 48000 }));
    EXPECT_TRUE(AudioExportPlan::canUseNativeWavExport("wav", "stereo", false));
    EXPECT_FALSE(AudioExportPlan::canUseNativeWavExport("wav", "mono", false));
    EXPECT_FALSE(AudioExportPlan::canUseNativeWavExport("wav", "stereo", true));
    EXPECT_FALSE(AudioExportPlan::canUseNativeWavExport("flac", "stereo", false));
}

} // namespace
} // namespace tramelo
