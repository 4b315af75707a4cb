#pragma once

// The bar waveform of an exported file: the media tool decodes it to 8 kHz
// mono 16-bit samples in a private folder of its own, which goes once the
// bars are read; each bar is the RMS of one 96th of the samples, times 4,
// capped at 1.

#include "embedding/async/task.h"

#include <filesystem>
#include <vector>

namespace tramelo
{

class RegularFileReader;

constexpr int exportWaveformBarCount = 96;

// The bars of raw signed 16-bit little-endian samples, read in blocks; the
// empty list for fewer than 2 bytes. Throws on a read error.
std::vector<double> normalizedWaveformOfPcm16(const RegularFileReader& raw);

// The bars of an audio file: the empty list when the tool cannot decode it
// (the format is the one its extension names, never guessed), is missing or
// decodes to nothing. Fails only on an unexpected error reading the samples.
async::Task<std::vector<double>> extractNormalizedWaveformWithFfmpeg(std::filesystem::path file);

} // namespace tramelo
