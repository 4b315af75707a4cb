/*
 * Pins down how audio export settings are cleaned up and put into words. Normalising takes one
 * settings value and returns another, so the tests compare whole structs with == and check that a
 * second pass changes nothing. The text helpers come in two kinds: those for units and format
 * names take just the value, while those whose words are translated also take an L10nContext.
 */
#include "app/screens/audio_editor/audio_export_settings.h"

#include "app/l10n/l10n_context.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
TEST(AudioExportSettingsTest, DefaultsNormaliseToThemselves)
{
    const AudioExportSettings defaults;
    EXPECT_EQ(defaults.format, ExportAudioFormat::wav);
    EXPECT_EQ(defaults.sampleRate, 44100);
    EXPECT_EQ(defaults.wavBitDepth, 16);
    EXPECT_TRUE(defaults.wavDithering);
    EXPECT_EQ(defaults.mp3BitrateKbps, 192);
    EXPECT_EQ(defaults.mp3Mode, ExportMp3Mode::cbr);
    EXPECT_EQ(defaults.mp3VbrQuality, 2);
    EXPECT_EQ(defaults.channelMode, ExportChannelMode::stereo);
    EXPECT_FALSE(defaults.normalize);
    EXPECT_EQ(defaults.normalizeTargetDb, -1.0);
    EXPECT_EQ(defaults.resampleQuality, ExportResampleQuality::best);
    EXPECT_EQ(normalizeAudioExportSettings(defaults), defaults);
}

TEST(AudioExportSettingsTest, NormalisesTheRateForItsFormatOnlyAndOnce)
{
    // An unsupported rate is handled by format. The WAV and FLAC rows fall back to 44100, so 96000
    // gives 44100, while the MP3 rows land on the nearer of the two rates: 96000 gives 48000 and
    // 32000 gives 44100. 46050 lies 1950 from both, and the tie goes up to 48000. Zero and
    // negative rates end at 44100.
    const struct
    {
        ExportAudioFormat format;
        int rate;
        int expected;
    } cases[] = {
        { ExportAudioFormat::wav, 96000, 44100 },  { ExportAudioFormat::mp3, 96000, 48000 },
        { ExportAudioFormat::mp3, 46050, 48000 },  { ExportAudioFormat::mp3, 32000, 44100 },
        { ExportAudioFormat::flac, 22050, 44100 }, { ExportAudioFormat::wav, 22050, 44100 },
        { ExportAudioFormat::flac, 48000, 48000 }, { ExportAudioFormat::wav, 0, 44100 },
        { ExportAudioFormat::mp3, 0, 44100 },      { ExportAudioFormat::flac, -1, 44100 },
        { ExportAudioFormat::mp3, -1, 44100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(exportName(c.format) + " " + std::to_string(c.rate));
        AudioExportSettings settings;
        settings.format = c.format;
        settings.sampleRate = c.rate;
        // Both values differ from the defaults, cbr and -1.0, so a normaliser that reset them
        // instead of copying them would fail the comparison below.
        settings.mp3Mode = ExportMp3Mode::vbr;
        settings.normalizeTargetDb = -0.3;
        const auto once = normalizeAudioExportSettings(settings);
        EXPECT_EQ(once.sampleRate, c.expected);
        auto rest = once;
        // With the input rate put back, one == covers all the remaining fields at once.
        rest.sampleRate = c.rate;
        EXPECT_EQ(rest, settings) << "every other field copied";
        EXPECT_EQ(normalizeAudioExportSettings(once), once);
    }
    for (const auto format : { ExportAudioFormat::wav, ExportAudioFormat::mp3, ExportAudioFormat::flac })
        EXPECT_EQ(exportSampleRatesForFormat(format), (std::vector<int> { 44100, 48000 }));
}

TEST(AudioExportSettingsTest, WritesValueTextsAndTranslatesTheWords)
{
    EXPECT_EQ(exportSampleRateText(44100), "44100 Hz");
    EXPECT_EQ(exportBitDepthText(24), "24-bit");
    EXPECT_EQ(exportBitrateText(320), "320 kbps");
    EXPECT_EQ(exportCeilingText(-1.0), "-1.0 dB");
    EXPECT_EQ(exportCeilingText(-0.3), "-0.3 dB");
    EXPECT_EQ(exportFormatLabel(ExportAudioFormat::flac), "FLAC");
    EXPECT_EQ(exportMp3ModeLabel(ExportMp3Mode::vbr), "VBR");
    EXPECT_EQ(exportName(ExportResampleQuality::draft), "draft");

    const L10nContext english { Locale::parse("en"), nullptr };
    // Of these three, quality 0 is worded as the highest; 2 and 6 share their words and differ
    // just in the number.
    EXPECT_EQ(exportVbrQualityText(english, 0), "V0 (highest)");
    EXPECT_EQ(exportVbrQualityText(english, 2), "V2 (smaller file)");
    EXPECT_EQ(exportVbrQualityText(english, 6), "V6 (smaller file)");
    EXPECT_EQ(exportChannelModeLabel(english, ExportChannelMode::mono), "Mono");
    EXPECT_EQ(exportResampleQualityLabel(english, ExportResampleQuality::draft), "Draft (fast)");

    const L10nContext korean { Locale::parse("ko"), nullptr };
    EXPECT_EQ(exportVbrQualityText(korean, 0), "V0 (최고 품질)");
    EXPECT_EQ(exportChannelModeLabel(korean, ExportChannelMode::stereo), "스테레오");
    const L10nContext japanese { Locale::parse("ja"), nullptr };
    EXPECT_EQ(exportResampleQualityLabel(japanese, ExportResampleQuality::good), "良い");
}

} // namespace
} // namespace tramelo
