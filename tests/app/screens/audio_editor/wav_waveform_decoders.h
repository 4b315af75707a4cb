#pragma once

#include "app/screens/audio_editor/waveform_decoding.h"
#include "tests/app/screens/audio_editor/wav_file_layout.h"
#include "tests/engine_plugin/engine/wav_read_back.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>

namespace tramelo::testing
{
namespace wav_decoding
{
inline constexpr double toolRate = waveform_decoding::sampleRate;
// 5 ms at the tool's rate.
inline constexpr double fewestResampledFrames = 40.0;

// A WAV file's samples as the tool reads them: -1..1, interleaved.
struct WavSamples
{
    int channels = 0;
    double rate = 0.0;
    std::int64_t frames = 0;
    std::vector<float> values;

    float at(std::int64_t frame, int channel) const
    {
        return frame >= 0 && frame < frames ? values[static_cast<std::size_t>(frame * channels + channel)] : 0.0f;
    }
};

inline std::optional<WavSamples> readWavSamples(const std::string& path)
{
    // The tool reads plain regular files only.
    std::error_code failed;
    if (! std::filesystem::is_regular_file(std::filesystem::symlink_status(path, failed)))
        return std::nullopt;
    const auto layout = readWavFileLayout(path);
    if (! layout.has_value() || (layout->channels != 1 && layout->channels != 2) || layout->blockAlign == 0)
        return std::nullopt;
    const auto read = tramelo_engine::testing::readWav(juce::File(path));
    if (! read.opened || read.channels != layout->channels)
        return std::nullopt;
    // A file cut short holds fewer frames than its header declares, and the
    // tool decodes only those.
    const auto frames = std::min<std::int64_t>(read.samples.getNumSamples(),
                                               static_cast<std::int64_t>(layout->availableDataBytes / layout->blockAlign));
    WavSamples samples { read.channels, read.rate, frames, {} };
    samples.values.reserve(static_cast<std::size_t>(frames * read.channels));
    for (int frame = 0; frame < frames; ++frame)
        for (int channel = 0; channel < read.channels; ++channel)
            samples.values.push_back(read.samples.getSample(channel, frame));
    return samples;
}

// What the tool writes from startSec on, at most maxFrames frames: 16-bit
// stereo at 8000 Hz, a mono source on both sides at -3 dB as its upmix
// does. None when under 5 ms of the source are left to resample.
inline std::optional<std::string> rawDecode(const WavSamples& source, double startSec, std::int64_t maxFrames)
{
    const double step = source.rate / toolRate;
    const double first = startSec * source.rate;
    const double left = (static_cast<double>(source.frames) - first) / step;
    if (left < fewestResampledFrames)
        return std::nullopt;
    const auto frames = std::min(maxFrames, static_cast<std::int64_t>(std::llround(left)));
    const float gain = source.channels == 1 ? static_cast<float>(1.0 / std::numbers::sqrt2) : 1.0f;
    std::string raw;
    raw.reserve(static_cast<std::size_t>(frames) * 4);
    for (std::int64_t n = 0; n < frames; ++n)
    {
        const double position = first + static_cast<double>(n) * step;
        const auto frame = static_cast<std::int64_t>(std::floor(position));
        const auto fraction = static_cast<float>(position - static_cast<double>(frame));
        for (int side = 0; side < 2; ++side)
        {
            const int channel = source.channels == 1 ? 0 : side;
            const float before = source.at(frame, channel), after = source.at(frame + 1, channel);
            const auto value = (before + (after - before) * fraction) * gain;
            const auto sample = static_cast<std::int16_t>(std::lrint(std::clamp(value * 32768.0f, -32768.0f, 32767.0f)));
            raw.push_back(static_cast<char>(sample & 0xff));
            raw.push_back(static_cast<char>((sample >> 8) & 0xff));
        }
    }
    return raw;
}
} // namespace wav_decoding

// The waveform decoders for editor tests that watch none of them. A PCM WAV
// file of one or two channels (whole or cut short) is decoded in-process into
// what the tool writes, 16-bit stereo at 8000 Hz, and its peaks are taken by
// the product's own rules; any other file goes to `tool`, and so does a
// resampled decode of under 5 ms, of which the tool's resampler gives fewer
// frames. The resampling is linear, not the tool's filter: for content well
// under 4 kHz the values agree within 1/1000 of full scale, but for the 1 ms
// at either end of a decode, where the tool's filter reflects the signal
// (the waveform decoding tests hold it to the tool). Most editor tests add
// clips of WAV files, and each start of the tool costs more than the test
// around it.
inline waveform_decoding::Decoders wavWaveformDecoders(waveform_decoding::Decoders tool = waveform_decoding::toolDecoders())
{
    return {
        [tool](const std::string& path, int pointCount, double durationSec) -> std::optional<std::vector<double>> {
            const auto samples = wav_decoding::readWavSamples(path);
            const auto raw = samples.has_value() ? wav_decoding::rawDecode(*samples, 0.0, std::numeric_limits<std::int64_t>::max()) : std::nullopt;
            if (! raw.has_value())
                return tool.overview(path, pointCount, durationSec);
            std::istringstream in(*raw);
            return waveform_decoding::overviewPeaksFromRaw(in, raw->size(), pointCount);
        },
        [tool](const WaveformDetailTileRequest& request) -> std::optional<WaveformDetailTile> {
            const auto samples = wav_decoding::readWavSamples(request.source.path);
            const auto frames = std::llround(request.durationMs() * wav_decoding::toolRate / 1000.0);
            const auto raw = samples.has_value() && frames > 0 ? wav_decoding::rawDecode(*samples, request.startMs() / 1000.0, frames)
                                                               : std::nullopt;
            if (! raw.has_value())
                return tool.tile(request);
            return WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(),
                                        waveform_decoding::framePeaksFromRaw(
                                            { reinterpret_cast<const unsigned char*>(raw->data()), raw->size() }) };
        },
    };
}

} // namespace tramelo::testing
