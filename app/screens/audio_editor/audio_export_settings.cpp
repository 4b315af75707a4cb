/*
 * Turns export choices into text and brings a sample rate down to one the user can pick. The
 * exportName overloads give the fixed words that AudioExportPlan is asked with, while the label
 * and text functions give what the dropdowns show, some of it translated. The functions keep no
 * state, so they can be called in any order.
 */
#include "app/screens/audio_editor/audio_export_settings.h"

#include "app/helpers/media/audio_export_plan.h"
#include "app/l10n/l10n.h"
#include "embedding/common/number_text.h"

#include <algorithm>

namespace tramelo
{

// Has no default case: wav, and a value outside the enum, both reach the last return.
std::string exportName(ExportAudioFormat format)
{
    switch (format)
    {
        case ExportAudioFormat::mp3: return "mp3";
        case ExportAudioFormat::flac: return "flac";
        case ExportAudioFormat::wav: break;
    }
    return "wav";
}

std::string exportName(ExportChannelMode mode)
{
    return mode == ExportChannelMode::mono ? "mono" : "stereo";
}

std::string exportName(ExportMp3Mode mode)
{
    return mode == ExportMp3Mode::vbr ? "vbr" : "cbr";
}

std::string exportName(ExportResampleQuality quality)
{
    switch (quality)
    {
        case ExportResampleQuality::draft: return "draft";
        case ExportResampleQuality::good: return "good";
        case ExportResampleQuality::best: break;
    }
    return "best";
}

// The list comes from the plan, so the views and the normalizing below work from the same rates.
std::vector<int> exportSampleRatesForFormat(ExportAudioFormat format)
{
    return AudioExportPlan::uiSampleRatesForFormat(exportName(format));
}

int normalizeExportSampleRateForFormat(ExportAudioFormat format, int sampleRate)
{
    // The plan may answer with a rate the format supports but the views do not offer. For mp3,
    // 32000 is a valid rate and stays 32000 here, then becomes 44100 below; 48000 passes both
    // steps.
    const auto rate = AudioExportPlan::normalizeSampleRate(exportName(format), sampleRate);
    const auto offered = exportSampleRatesForFormat(format);
    return std::find(offered.begin(), offered.end(), rate) != offered.end() ? rate : 44100;
}

AudioExportSettings normalizeAudioExportSettings(const AudioExportSettings& settings)
{
    // The other fields stay even when the format does not use them, so a bitrate chosen for mp3
    // survives a change to flac and back.
    auto normalized = settings;
    normalized.sampleRate = normalizeExportSampleRateForFormat(settings.format, settings.sampleRate);
    return normalized;
}

std::string exportSampleRateText(int sampleRate)
{
    return std::to_string(sampleRate) + " Hz";
}

std::string exportBitDepthText(int bitDepth)
{
    return std::to_string(bitDepth) + "-bit";
}

std::string exportBitrateText(int kbps)
{
    return std::to_string(kbps) + " kbps";
}

std::string exportCeilingText(double db)
{
    // Not printf: the user's locale may stay in force and write a decimal comma.
    return fixedDecimalsText(db, 1) + " dB";
}

std::string exportVbrQualityText(const L10nContext& context, int quality)
{
    // Only 0 counts as highest: quality 2 gives "V2 (smaller file)". Just the words in brackets
    // are translated.
    return "V" + std::to_string(quality) + " (" + L10n::translate(context, quality == 0 ? "highest" : "smaller file") + ")";
}

// Separate from exportName, whose lower-case words are also file extensions: a label can change
// without touching those.
std::string exportFormatLabel(ExportAudioFormat format)
{
    switch (format)
    {
        case ExportAudioFormat::mp3: return "MP3";
        case ExportAudioFormat::flac: return "FLAC";
        case ExportAudioFormat::wav: break;
    }
    return "WAV";
}

std::string exportMp3ModeLabel(ExportMp3Mode mode)
{
    return mode == ExportMp3Mode::vbr ? "VBR" : "CBR";
}

std::string exportChannelModeLabel(const L10nContext& context, ExportChannelMode mode)
{
    return L10n::translate(context, mode == ExportChannelMode::mono ? "Mono" : "Stereo");
}

std::string exportResampleQualityLabel(const L10nContext& context, ExportResampleQuality quality)
{
    // Each label is looked up whole, brackets included, so changing a text here also changes its
    // translation key.
    switch (quality)
    {
        case ExportResampleQuality::draft: return L10n::translate(context, "Draft (fast)");
        case ExportResampleQuality::good: return L10n::translate(context, "Good");
        case ExportResampleQuality::best: break;
    }
    return L10n::translate(context, "Best");
}

} // namespace tramelo
