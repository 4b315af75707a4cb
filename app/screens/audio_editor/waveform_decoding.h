#pragma once

#include "app/screens/audio_editor/waveform_detail_tile.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tramelo
{

// Waveform peaks from the media tool's raw decode (16-bit stereo at 8000 Hz).
// The decodes block: they run as worker jobs. Each writes into a fresh 0700
// folder inside the private cache folder and removes it afterwards, so no
// output ever has a predictable name in a shared folder.
namespace waveform_decoding
{
constexpr int sampleRate = 8000;
constexpr int minOverviewPoints = 256;
constexpr int maxOverviewPoints = 20000;

// 150 points per second of source (at least 1 ms), limited to 256..20,000.
int overviewPointCount(std::chrono::microseconds sourceLength);
// The source length in whole milliseconds as seconds, at least 0.001.
double overviewDurationSec(std::chrono::microseconds sourceLength);

// No value above 0.0001 in magnitude (an empty list too).
bool isAllZeroWaveform(const std::vector<double>& values);
// Every value limited to -1..1, no gain.
std::vector<double> amplifyAndCapWaveform(std::vector<double> values);

// Point i covers frames floor(i F / P) up to floor((i + 1) F / P) of the F
// frames of the raw decode; its value is the largest magnitude in that range.
// Reads in blocks, so memory does not grow with the length. None for under
// 2 bytes or a stream that cannot be read.
std::optional<std::vector<double>> overviewPeaksFromRaw(std::istream& raw, std::uintmax_t bytes, int pointCount);
// One peak per frame of the raw decode (a partial frame at the end is dropped).
std::vector<float> framePeaksFromRaw(std::span<const unsigned char> raw);

// Decodes the whole source and answers its overview peaks; none when the
// source is no local regular file or the tool fails.
std::optional<std::vector<double>> extractWaveformDataNow(const std::filesystem::path& source, int pointCount,
                                                          double durationSec);

// Decodes one tile; none for an empty or over-long tile, a blank path, a
// tool failure or an output outside 1 .. expected + 1 frames.
std::optional<WaveformDetailTile> extractWaveformDetailTileNow(const WaveformDetailTileRequest& request);

// The blocking decodes behind the editor's waveforms; they run as worker jobs.
using OverviewDecoder = std::function<std::optional<std::vector<double>>(const std::string& path, int pointCount,
                                                                         double durationSec)>;
using TileDecoder = std::function<std::optional<WaveformDetailTile>(const WaveformDetailTileRequest& request)>;
struct Decoders
{
    OverviewDecoder overview;
    TileDecoder tile;
};
// The media tool's: extractWaveformDataNow and extractWaveformDetailTileNow.
Decoders toolDecoders();
} // namespace waveform_decoding

} // namespace tramelo
