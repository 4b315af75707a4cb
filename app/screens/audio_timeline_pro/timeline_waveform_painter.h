#pragma once

// An audio clip's waveform on the timeline: one column per logical pixel,
// symmetric about the clip's centre line, its half length the column's peak
// times the half height. Peaks come from the overview list, or from cached
// detail tiles at 0.5 px/ms and closer; a missing tile falls back to the
// overview in that frame. Painting only reads memory: it never asks for a
// tile and never decodes. Every column is one device pixel wide and snapped
// to device pixels, so columns drawn from a cached tile and columns drawn
// directly land on the same pixels.

#include "app/helpers/media/premultiplied_blend.h"
#include "app/screens/audio_timeline_pro/timeline_frame_edges.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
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
    // The canvas is clipped to whole device pixels (no outline): columns are
    // filled straight onto it instead of through an image of their own.
    bool wholePixelClip = false;
    // With wholePixelClip: the image the canvas paints into (see
    // TimelinePainter::paint), which cached tiles are blended into directly.
    juce::Image* bitmap = nullptr;
    // With bitmap: the columns of it the draw may blend into (a frame's
    // straight side, see drawInsideFrame).
    DeviceColumnCut cut;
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

    // Runs draw(outline or nullptr, wholePixels, cut) so that a waveform
    // lands inside a clip's visible frame with the given outline (made from
    // visible as TimelinePainter::framePath makes it: corners of the radius,
    // square where the canvas cuts it). Away from the rounded ends the frame
    // covers every pixel the columns reach (they keep 1.5 px from its top
    // and bottom), so there they go under its rectangular clip, in whole
    // device pixels; only the ends are clipped to the outline. The parts meet
    // on device pixels only at a whole ratio; at any other the outline clips
    // it all. sidesIntoBitmap: whole-pixel draws go into the canvas's bitmap
    // (at the origin, scaled by the ratio alone); an end's rows beside a
    // straight side are then drawn whole as well, cut (DeviceColumnCut) where
    // the side's edge falls, and only its corners' rows take the outline,
    // whose edge table costs every row of its bounds.
    template <typename Draw>
    static void drawInsideFrame(juce::Graphics& g, const juce::Path& outline, juce::Rectangle<float> visible, bool squareLeft,
                                bool squareRight, double ratio, Draw&& draw, bool sidesIntoBitmap = false, float radius = 6.0f)
    {
        const auto bounds = g.getClipBounds();
        const auto inside = [&](double x) {
            return static_cast<int>(std::clamp(x, static_cast<double>(bounds.getX()), static_cast<double>(bounds.getRight())));
        };
        // A square side keeps its last pixel with the outline too: the
        // outline's coverage there is not always whole.
        const auto innerLeft = inside(std::ceil(visible.getX() + (squareLeft ? 1.0f : radius)));
        const auto innerRight = inside(std::floor(visible.getRight() - (squareRight ? 1.0f : radius)));
        if (! (ratio >= 1.0 && ratio <= 8.0 && std::floor(ratio) == ratio) || innerRight <= innerLeft)
        {
            draw(&outline, false, DeviceColumnCut {});
            return;
        }
        const auto rows = [&](int from, int to, int top, int bottom, bool end, const DeviceColumnCut& cut) {
            top = std::max(top, bounds.getY());
            bottom = std::min(bottom, bounds.getBottom());
            if (to <= from || bottom <= top)
                return;
            const juce::Graphics::ScopedSaveState saved(g);
            // An outline clipped to a rectangle loses a little coverage in
            // the rectangle's last pixel: it is cut to one a pixel wider each
            // side, then to the part's own, which cuts exactly. Its edge
            // table's rows do not depend on one another, so rows apart give
            // the same pixels as all at once.
            if (end)
            {
                g.reduceClipRegion(juce::Rectangle<int>(from - 1, top, to - from + 2, bottom - top));
                g.reduceClipRegion(outline);
            }
            g.reduceClipRegion(juce::Rectangle<int>(from, top, to - from, bottom - top));
            draw(nullptr, ! end, cut);
        };
        const auto endPart = [&](int from, int to, bool left) {
            if (! sidesIntoBitmap)
            {
                rows(from, to, bounds.getY(), bounds.getBottom(), true, {});
                return;
            }
            const auto s = static_cast<int>(ratio);
            const TimelineFrameEdges edges { s };
            const auto straight = edges.straightRows(visible, left ? squareLeft : squareRight, radius);
            const auto firstRow = straight.getStart(), endRow = straight.getEnd();
            if (straight.isEmpty())
            {
                rows(from, to, bounds.getY(), bounds.getBottom(), true, {});
                return;
            }
            // Rows wholly beside the line: its pixel cover, as the edge
            // table's walk gives a run from (or to) the line at full level.
            // The table keeps the line inside its bounds, the part's one
            // pixel wider each side within the clip's: a side on the clip's
            // edge leaves its last pixel a level short.
            const auto unit = 256 * s;
            const auto leftLimit = std::max(from - 1, bounds.getX()) * unit;
            const auto rightLimit = std::min(to + 1, bounds.getRight()) * unit;
            const auto x = std::clamp(edges.onGrid(left ? visible.getX() : visible.getRight()), leftLimit, rightLimit - 1);
            DeviceColumnCut cut;
            cut.from = from * s;
            cut.to = to * s;
            if (left && x > cut.from * 256)
            {
                cut.from = (x >> 8) + ((x & 255) != 0 ? 1 : 0);
                cut.partial = x >> 8;
                cut.level = (x & 255) != 0 ? ((0x100 - (x & 255)) * 255) >> 8 : 0;
            }
            else if (! left && x < cut.to * 256)
            {
                cut.to = x >> 8;
                cut.partial = x >> 8;
                cut.level = ((x & 255) * 255) >> 8;
            }
            rows(from, to, bounds.getY(), firstRow, true, {});
            rows(from, to, firstRow, endRow, false, cut);
            rows(from, to, endRow, bounds.getBottom(), true, {});
        };
        endPart(bounds.getX(), innerLeft, true);
        rows(innerLeft, innerRight, bounds.getY(), bounds.getBottom(), false, {});
        endPart(innerRight, bounds.getRight(), false);
    }

    // v moved to the nearest device pixel.
    static double snapToDevicePixel(double v, double ratio) noexcept { return std::floor(v * ratio + 0.5) / ratio; }

private:
    TimelineWaveformSurface surface;
};

} // namespace tramelo
