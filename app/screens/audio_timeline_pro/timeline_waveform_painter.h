#pragma once

// An audio clip's waveform on the timeline: one column per logical pixel,
// symmetric about the clip's centre line, its half length the column's peak
// times the half height. Peaks come from the overview list, or from cached
// detail tiles at 0.5 px/ms and closer; a missing tile falls back to the
// overview in that frame. Painting only reads memory: it never asks for a
// tile and never decodes. Every column is one device pixel wide and snapped
// to device pixels, so columns drawn from a cached tile and columns drawn
// directly land on the same pixels.

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class WaveformDetailProvider;
class WaveformDrawingCache;

// What the painter of one frame gives every waveform it draws.
struct TimelineWaveformSurface
{
    double canvasWidth = 0.0;
    double pixelsPerMs = 0.0;
    std::int64_t waveformGeneration = 0; // negative: every draw bypasses the cache
    double ratio = 1.0;                  // device pixels per logical pixel
    WaveformDrawingCache* cache = nullptr;
    const WaveformDetailProvider* detail = nullptr;
};

class TimelineWaveformPainter
{
public:
    // Detail tiles are read from this zoom on.
    static constexpr double detailMinPixelsPerMs = 0.5;

    explicit TimelineWaveformPainter(TimelineWaveformSurface frame) noexcept : surface(frame) {}

    // Draws the clip's waveform inside its full rectangle (the canvas is
    // already clipped to the visible part), or nothing for degenerate input.
    // Stretch is timeline ms per source ms; without a colour, the timeline's
    // waveform colour.
    void drawWaveform(juce::Graphics& canvas, const std::shared_ptr<const std::vector<double>>& peaks,
                      juce::Rectangle<double> clipRect, bool isReversed, const std::string& sourcePath, double trimStartMs,
                      double trimEndMs, double sourceDurationMs, double stretch, double gain,
                      std::optional<juce::Colour> color = std::nullopt) const;

    // v moved to the nearest device pixel.
    static double snapToDevicePixel(double v, double ratio) noexcept { return std::floor(v * ratio + 0.5) / ratio; }

private:
    TimelineWaveformSurface surface;
};

} // namespace tramelo
