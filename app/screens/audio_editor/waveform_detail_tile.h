#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// A source file as the detail tiles know it; the key changes when the file
// does, so an edited file gets new tiles.
struct WaveformDetailSource
{
    std::string path;
    std::string key;
    double durationMs = 0.0;
};

// One 2-second piece of a source.
struct WaveformDetailTileRequest
{
    static constexpr double tileMs = 2000.0;

    WaveformDetailSource source;
    std::int64_t tileIndex = 0;

    double startMs() const noexcept { return static_cast<double>(tileIndex) * tileMs; }
    double durationMs() const noexcept { return std::clamp(source.durationMs - startMs(), 0.0, tileMs); }
    std::string key() const { return source.key + "|" + std::to_string(tileIndex); }
};

// One peak per 1/8000 s from the tile's start: the larger magnitude of the
// two channels, 0..1.
struct WaveformDetailTile
{
    static constexpr std::int64_t valuesPerSecond = 8000;

    std::string sourceKey;
    std::int64_t tileIndex = 0;
    double startMs = 0.0;
    std::vector<float> peaks;

    // Where the tile's values end: they may stop short of the 2 seconds.
    double coveredEndMs() const noexcept
    {
        return startMs + static_cast<double>(peaks.size()) * 1000.0 / static_cast<double>(valuesPerSecond);
    }
    // The largest peak within the range, or none when the tile holds nothing of it.
    std::optional<double> peakForRange(double fromMs, double toMs) const;
};

} // namespace tramelo
