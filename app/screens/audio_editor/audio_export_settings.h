#pragma once

#include <string>
#include <vector>

namespace tramelo
{
struct L10nContext;

// Members in the order the views list them.
enum class ExportAudioFormat
{
    wav,
    mp3,
    flac
};
enum class ExportChannelMode
{
    stereo,
    mono
};
enum class ExportMp3Mode
{
    cbr,
    vbr
};
enum class ExportResampleQuality
{
    draft,
    good,
    best
};

// The member name: the text the export plan takes, and for formats the
// extension of the exported file.
std::string exportName(ExportAudioFormat format);
std::string exportName(ExportChannelMode mode);
std::string exportName(ExportMp3Mode mode);
std::string exportName(ExportResampleQuality quality);

// Every choice of an audio export. Immutable: a change is a new record with
// the other fields copied. Lives only as long as the editor screen, never
// stored anywhere.
struct AudioExportSettings
{
    ExportAudioFormat format = ExportAudioFormat::wav;
    int sampleRate = 44100;
    int wavBitDepth = 16;
    bool wavDithering = true;
    int mp3BitrateKbps = 192;
    ExportMp3Mode mp3Mode = ExportMp3Mode::cbr;
    int mp3VbrQuality = 2;
    ExportChannelMode channelMode = ExportChannelMode::stereo;
    bool normalize = false;
    double normalizeTargetDb = -1.0; // dB true peak, kept between -2.0 and -0.3
    ExportResampleQuality resampleQuality = ExportResampleQuality::best;

    bool operator==(const AudioExportSettings&) const = default;
};

// A copy whose sample rate is the one the export uses and the views show.
AudioExportSettings normalizeAudioExportSettings(const AudioExportSettings& settings);
// An MP3 rate snapped to the nearest MP3 rate, then 44100 unless the result
// is one of the format's offered rates.
int normalizeExportSampleRateForFormat(ExportAudioFormat format, int sampleRate);
// 44100 and 48000, for every format.
std::vector<int> exportSampleRatesForFormat(ExportAudioFormat format);

// The texts of the dropdowns' values.
std::string exportSampleRateText(int sampleRate);       // "44100 Hz"
std::string exportBitDepthText(int bitDepth);           // "24-bit"
std::string exportBitrateText(int kbps);                // "320 kbps"
std::string exportCeilingText(double db);               // "-1.0 dB"
std::string exportVbrQualityText(const L10nContext& context, int quality); // "V0 (highest)"
// "WAV", "MP3", "FLAC", "CBR", "VBR" are never translated; these are.
std::string exportFormatLabel(ExportAudioFormat format);
std::string exportMp3ModeLabel(ExportMp3Mode mode);
std::string exportChannelModeLabel(const L10nContext& context, ExportChannelMode mode);
std::string exportResampleQualityLabel(const L10nContext& context, ExportResampleQuality quality);

} // namespace tramelo
