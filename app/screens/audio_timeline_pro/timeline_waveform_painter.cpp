#include "app/screens/audio_timeline_pro/timeline_waveform_painter.h"

#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"
#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"
#include "app/widgets/editor_track_ui.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double columnLimit = 1073741824.0; // 2^30: every count and index below it fits an int

// Columns that cover whole device pixels, blended straight into the image
// the context paints into (logical px scaled by nothing but scale, cut to
// within): the same pixels the renderer's fillRect gives them (device edges
// on whole pixels blend the colour over each pixel), without its per-call
// set-up, and neighbouring columns four pixels at a time. Any other column
// is left to fillRect, once the columns before it are in; under a cut (see
// DeviceColumnCut) every column covers whole device pixels.
class WholePixelColumns
{
public:
    WholePixelColumns(juce::Graphics& context, juce::Image& image, juce::Rectangle<int> area, float scale, juce::Colour colour,
                      const DeviceColumnCut& sideCut = {})
        : g(context), bitmap(image, juce::Image::BitmapData::readWrite), within(area), scaleFactor(scale), source(colour.getPixelARGB()),
          usable(image.getFormat() == juce::Image::ARGB), cut(sideCut)
    {
    }
    ~WholePixelColumns() { flush(); }
    WholePixelColumns(const WholePixelColumns&) = delete;
    WholePixelColumns& operator=(const WholePixelColumns&) = delete;

    void fill(juce::Rectangle<float> column)
    {
        // What the renderer's transform makes of the rectangle: a scale of
        // exactly 1 leaves it alone, any other goes through transformedBy.
        const auto device = scaleFactor == 1.0f ? column : column.transformedBy(juce::AffineTransform::scale(scaleFactor));
        const auto l = juce::roundToInt(256.0f * device.getX());
        const auto t = juce::roundToInt(256.0f * device.getY());
        const auto r = juce::roundToInt(256.0f * device.getRight());
        const auto b = juce::roundToInt(256.0f * device.getBottom());
        if (! usable || ((l | t | r | b) & 255) != 0 || r <= l || b <= t)
        {
            flush(); // blends are kept in the renderer's order where pixels may meet
            g.fillRect(column);
            return;
        }
        for (auto x = l >> 8; x < r >> 8; ++x)
        {
            if (count == pending.size() || (count > 0 && x <= pending[count - 1].x))
                flush();
            pending[count++] = { x, t >> 8, b >> 8 };
        }
    }

private:
    void flush() noexcept
    {
        if (count > 0)
            blendColourColumnsUnderCut(bitmap, within, source, pending.data(), count, cut);
        count = 0;
    }

    juce::Graphics& g;
    juce::Image::BitmapData bitmap;
    juce::Rectangle<int> within;
    float scaleFactor = 1.0f;
    juce::PixelARGB source;
    bool usable = false;
    DeviceColumnCut cut;
    std::array<DeviceColumn, 256> pending; // the first count are read
    std::size_t count = 0;
};

// The values one draw derives once; painting a column only reads them.
struct ColumnPlan
{
    ColumnPlan(const std::vector<double>& list, std::optional<WaveformDetailProvider::SourceLookup>& lookup) : peaks(list), detail(lookup) {}

    const std::vector<double>& peaks;
    std::optional<WaveformDetailProvider::SourceLookup>& detail;
    double ratio = 1.0;
    double msPerColumn = 0.0;
    double gain = 0.0;
    double sourceDurationMs = 0.0;
    double trimStartMs = 0.0;
    double trimEndMs = 0.0;
    bool isReversed = false;
    double indicesPerMs = 0.0;
    double overviewStartMs = 0.0;
    int columnCount = 0;
    double halfHeight = 0.0;
    double top = 0.0;
    double height = 0.0;
    juce::Colour colour;
    bool straight = false;
    // The canvas's own bitmap and the cut its draws take; a tile's picture is whole.
    const juce::Image* canvasBitmap = nullptr;
    DeviceColumnCut cut;

    double snap(double v) const noexcept { return TimelineWaveformPainter::snapToDevicePixel(v, ratio); }

    double overviewPeak(int column) const noexcept
    {
        const auto count = static_cast<double>(peaks.size());
        const auto start = std::clamp(overviewStartMs + column * msPerColumn, 0.0, sourceDurationMs);
        const auto end = std::clamp(overviewStartMs + (column + 1) * msPerColumn, start, sourceDurationMs);
        // Both lie within 0..count before the casts.
        const auto first = std::clamp(std::floor(start * indicesPerMs), 0.0, count - 1.0);
        auto last = std::clamp(std::ceil(end * indicesPerMs), first + 1.0, count);
        if (first >= last)
            last = std::min(count, first + 1.0);
        double largest = 0.0;
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i)
            if (const auto magnitude = std::abs(peaks[i]); magnitude > largest) // NaN never is
                largest = magnitude;
        return largest;
    }

    std::optional<double> detailPeak(int column) const
    {
        if (! detail.has_value())
            return std::nullopt;
        const auto from = isReversed ? trimEndMs - (column + 1) * msPerColumn : trimStartMs + column * msPerColumn;
        const auto to = isReversed ? trimEndMs - column * msPerColumn : trimStartMs + (column + 1) * msPerColumn;
        const auto start = std::clamp(from, 0.0, sourceDurationMs);
        const auto end = std::clamp(to, start, sourceDurationMs);
        if (! (start < end))
            return std::nullopt;
        return detail->peakForSourceRange(start, end);
    }

    // Calls column(rectangle) for every inked column in [first, end), each the
    // device pixel right of its snapped position, its y counted from top.
    template <typename Column>
    void forEachColumn(int first, int end, double left, double snappedTop, Column&& column) const
    {
        const auto centre = top + height / 2.0;
        // One device pixel, but never under half a logical one on dense displays.
        const auto pixel = std::max(1.0 / ratio, 0.5);
        for (int i = first; i < end; ++i)
        {
            const auto detailValue = detailPeak(i);
            const auto amplitude = detailValue.has_value() ? *detailValue * gain : overviewPeak(i) * gain;
            if (! (amplitude > 0.0001))
                continue;
            const auto a = std::min(amplitude, 1.0);
            const auto y1 = snap(centre - a * halfHeight) - snappedTop;
            auto y2 = snap(centre + a * halfHeight) - snappedTop;
            if (! (y2 > y1))
                y2 = y1 + pixel;
            column(juce::Rectangle<double>(snap(i) - left, y1, pixel, y2 - y1).toFloat());
        }
    }

    // Columns of [from, to) that can show on the canvas's clip, column i lying at offset.x + snap(i).
    std::pair<int, int> shownColumns(const juce::Graphics& g, int from, int to, double offsetX) const
    {
        const auto shown = g.getClipBounds().toDouble();
        const auto columnAt = [&](double x) { return static_cast<int>(std::clamp(std::floor(x - offsetX), -columnLimit, columnLimit)); };
        return { std::max({ from, 0, columnAt(shown.getX()) - 2 }), std::min({ to, columnCount, columnAt(shown.getRight()) + 2 }) };
    }

    // Onto a canvas clipped to whole device pixels the columns are filled
    // straight: each covers whole device pixels, so it blends as a copied
    // image pixel does. Anything else gets an image of its own, composited
    // once: onto a canvas clipped to a rounded clip, a fill per column would
    // cut an edge table per column. The image is aligned to device pixels,
    // as tiles are, so both give the same pixels.
    // into, when given, is the image g paints into (see
    // WaveformDrawingCache::PaintColumns): the columns go straight into it.
    void paintColumns(juce::Graphics& g, int from, int to, juce::Point<double> offset, juce::Image* into) const
    {
        const auto [first, end] = shownColumns(g, from, to, offset.x);
        if (first >= end)
            return;
        if (into != nullptr)
        {
            const auto scale = static_cast<int>(ratio);
            WholePixelColumns pixels(g, *into, g.getClipBounds() * scale, static_cast<float>(ratio), colour,
                                     into == canvasBitmap ? cut : DeviceColumnCut {});
            const juce::Graphics::ScopedSaveState saved(g);
            g.setColour(colour);
            forEachColumn(first, end, -offset.x, snap(top) - offset.y, [&](juce::Rectangle<float> column) { pixels.fill(column); });
            return;
        }
        if (straight)
        {
            const juce::Graphics::ScopedSaveState saved(g);
            g.setColour(colour);
            forEachColumn(first, end, -offset.x, snap(top) - offset.y, [&](juce::Rectangle<float> column) { g.fillRect(column); });
            return;
        }
        const auto left = snap(first);
        const auto width = static_cast<int>(std::llround((snap(end) - left) * ratio)) + 1;
        const auto imageHeight = static_cast<int>(std::ceil(height * ratio)) + 2;
        juce::Image columns(juce::Image::ARGB, width, imageHeight, true);
        {
            juce::Graphics c(columns);
            c.addTransform(juce::AffineTransform::scale(static_cast<float>(ratio)));
            c.setColour(colour);
            WholePixelColumns pixels(c, columns, columns.getBounds(), static_cast<float>(ratio), colour);
            bool inked = false;
            forEachColumn(first, end, left, snap(top), [&](juce::Rectangle<float> column) {
                pixels.fill(column);
                inked = true;
            });
            if (! inked)
                return;
        }
        const juce::Graphics::ScopedSaveState saved(g);
        // An image is drawn at the current colour's opacity, which is the clip
        // fill's: the columns already carry their own.
        g.setOpacity(1.0f);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed(columns, juce::AffineTransform::scale(static_cast<float>(1.0 / ratio))
                                            .translated(static_cast<float>(offset.x + left), static_cast<float>(offset.y)));
    }
};
} // namespace

void TimelineWaveformPainter::drawWaveform(juce::Graphics& canvas, const std::shared_ptr<const std::vector<double>>& peaks,
                                           juce::Rectangle<double> clipRect, bool isReversed, const std::string& sourcePath,
                                           double trimStartMs, double trimEndMs, double sourceDurationMs, double stretch,
                                           double gain, std::optional<juce::Colour> color) const
{
    const auto ratio = surface.ratio > 0.0 && std::isfinite(surface.ratio) ? surface.ratio : 1.0;
    const auto width = clipRect.getWidth();
    const auto height = clipRect.getHeight();
    if (peaks == nullptr || peaks->empty() || ! (width > 0.0) || ! (height > 0.0) || ! std::isfinite(width)
        || ! std::isfinite(height) || ! std::isfinite(clipRect.getX()) || ! std::isfinite(clipRect.getY()))
        return;
    const auto clampedGain = std::isfinite(gain) ? std::clamp(gain, 0.0, 64.0) : 0.0;
    const auto duration = std::isfinite(sourceDurationMs) ? std::max(sourceDurationMs, 1.0) : 1.0;
    const auto clampedStretch = std::isfinite(stretch) ? std::max(stretch, 0.0001) : 0.0001;
    const auto msPerColumn = 1.0 / (clampedStretch * surface.pixelsPerMs);
    if (! (msPerColumn > 0.0) || ! std::isfinite(msPerColumn) || ! std::isfinite(trimStartMs) || ! std::isfinite(trimEndMs))
        return;

    const auto canvasWidth = std::isfinite(surface.canvasWidth) ? std::max(surface.canvasWidth, 0.0) : 0.0;
    const auto visibleLeft = std::clamp(clipRect.getX(), 0.0, canvasWidth);
    const auto visibleRight = std::clamp(clipRect.getRight(), 0.0, canvasWidth);
    if (! (visibleRight > visibleLeft))
        return;
    const auto halfHeight = height / 2.0 - 1.5;
    if (! (halfHeight > 0.0))
        return;
    // A clip far left of the canvas has huge column numbers: bounded before the casts.
    const auto firstColumn = static_cast<int>(std::clamp(std::floor(visibleLeft - clipRect.getX()), 0.0, columnLimit));
    const auto endColumn = std::max(firstColumn + 1, static_cast<int>(std::clamp(std::ceil(visibleRight - clipRect.getX()), 0.0, columnLimit)));

    std::optional<WaveformDetailProvider::SourceLookup> detail;
    if (surface.pixelsPerMs >= detailMinPixelsPerMs && surface.detail != nullptr)
        detail = surface.detail->lookupSource(sourcePath);
    const auto colour = color.value_or(widgets::EditorTimelineStyle::waveform());
    ColumnPlan plan(*peaks, detail);
    plan.ratio = ratio;
    plan.msPerColumn = msPerColumn;
    plan.gain = clampedGain;
    plan.sourceDurationMs = duration;
    plan.trimStartMs = trimStartMs;
    plan.trimEndMs = trimEndMs;
    plan.isReversed = isReversed;
    plan.indicesPerMs = static_cast<double>(peaks->size() - 1) / duration;
    plan.overviewStartMs = std::clamp(isReversed ? duration - trimEndMs : trimStartMs, 0.0, duration);
    plan.columnCount = static_cast<int>(std::min(std::ceil(width), columnLimit));
    plan.halfHeight = halfHeight;
    plan.top = clipRect.getY();
    plan.height = height;
    plan.colour = colour;
    plan.straight = surface.wholePixelClip;
    plan.canvasBitmap = surface.wholePixelClip ? surface.bitmap : nullptr;
    plan.cut = surface.cut;

    const auto paint = [&plan](juce::Graphics& g, int from, int to, juce::Point<double> offset, juce::Image* into) {
        plan.paintColumns(g, from, to, offset, into);
    };
    if (surface.waveformGeneration < 0 || surface.cache == nullptr)
    {
        paint(canvas, firstColumn, endColumn, { plan.snap(clipRect.getX()), plan.snap(clipRect.getY()) },
              surface.wholePixelClip ? bitmapAtWholeScale(canvas, surface.bitmap, ratio) : nullptr);
        return;
    }
    const WaveformDrawKey key { peaks, sourcePath, trimStartMs, trimEndMs, duration, msPerColumn, surface.pixelsPerMs,
                                clampedGain, isReversed, width, height, ratio, colour.getARGB() };
    surface.cache->draw(canvas, firstColumn, endColumn, key, paint, ratio, clipRect, surface.wholePixelClip ? surface.bitmap : nullptr,
                        surface.cut);
}

} // namespace tramelo
