#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"

#include "app/helpers/media/premultiplied_blend.h"
#include "app/screens/audio_timeline_pro/timeline_frame_edges.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace tramelo
{
namespace
{
// A picture stays small: a copy blends every pixel, while a large shape is
// mostly its inside, which the renderer fills far faster.
constexpr std::int64_t maxPicturePixels = 8192;
// A blurred shadow costs far more to draw than its picture to copy.
constexpr std::int64_t maxBlurredPicturePixels = 65536;
// Larger pictures are kept only as their inked runs, themselves no more than
// a small picture's pixels.
constexpr std::int64_t maxSparsePicturePixels = 65536;
constexpr std::int64_t maxPaintPixels = 4194304;
// A shape met in none of the last few paints has gone from the view.
constexpr std::uint64_t keptPaints = 3;
constexpr double maxDeviceCoordinate = 16777216.0; // 2^24: beyond it a float loses the subpixel

// The device pixel left of v on a grid of cells cell device px wide, and
// v's place within its cell in 1/256 device px.
std::pair<std::int64_t, std::int64_t> pixelAndPhase(double v, std::int64_t cell)
{
    const auto whole = std::floor(v / static_cast<double>(cell)) * static_cast<double>(cell);
    const auto phase = std::llround((v - whole) * 256.0);
    const auto cellPhases = 256 * cell;
    return { static_cast<std::int64_t>(whole) + phase / cellPhases * cell, phase % cellPhases };
}
} // namespace

juce::Image* bitmapAtWholeScale(const juce::Graphics& canvas, juce::Image* bitmap, double ratio)
{
    const bool whole = bitmap != nullptr && ratio >= 1.0 && ratio <= 8.0 && ratio == std::round(ratio)
        && static_cast<double>(canvas.getInternalContext().getPhysicalPixelScaleFactor()) == ratio;
    return whole ? bitmap : nullptr;
}

namespace
{
// The renderer's solid colour filler (EdgeTableFillers::SolidColour over
// ARGB pixels, blending) with the same arithmetic in plain loops: the
// renderer's own spends most of a narrow rectangle's time per pixel call.
class SpriteRectFiller
{
public:
    SpriteRectFiller(const juce::Image::BitmapData& bitmap, juce::PixelARGB colour) : pixels(bitmap), source(colour) {}

    void setEdgeTableYPos(int y) noexcept { line = rowAt(y); }
    void handleEdgeTablePixel(int x, int alphaLevel) const noexcept { line[x].blend(source, static_cast<juce::uint32>(alphaLevel)); }
    void handleEdgeTablePixelFull(int x) const noexcept { line[x].blend(source); }
    void handleEdgeTableLine(int x, int width, int alphaLevel) const noexcept { run(line + x, scaled(alphaLevel), width); }
    void handleEdgeTableLineFull(int x, int width) const noexcept { run(line + x, source, width); }
    void handleEdgeTableRectangle(int x, int y, int width, int height, int alphaLevel) const noexcept
    {
        const auto p = scaled(alphaLevel);
        if (p.getAlpha() >= 0xff)
        {
            for (int i = 0; i < height; ++i)
                std::fill_n(rowAt(y + i) + x, width, p);
            return;
        }
        // A translucent block (a grid line's edge pixels, a panel) as columns
        // of one colour: blended four pixels at a time, as the filler blends each.
        std::array<DeviceColumn, 64> columns; // the first count are read
        for (int from = x; from < x + width; from += static_cast<int>(columns.size()))
        {
            const auto count = std::min(static_cast<int>(columns.size()), x + width - from);
            for (int i = 0; i < count; ++i)
                columns[static_cast<std::size_t>(i)] = { from + i, y, y + height };
            blendColourColumns(pixels, { from, y, count, height }, p, columns.data(), static_cast<std::size_t>(count));
        }
    }
    void handleEdgeTableRectangleFull(int x, int y, int width, int height) const noexcept { handleEdgeTableRectangle(x, y, width, height, 255); }

private:
    juce::PixelARGB* rowAt(int y) const noexcept { return reinterpret_cast<juce::PixelARGB*>(pixels.getLinePointer(y)); }
    juce::PixelARGB scaled(int alphaLevel) const noexcept
    {
        auto p = source;
        p.multiplyAlpha(alphaLevel);
        return p;
    }
    static void run(juce::PixelARGB* d, juce::PixelARGB p, int width) noexcept
    {
        if (p.getAlpha() >= 0xff)
            std::fill_n(d, width, p);
        else
            for (int i = 0; i < width; ++i)
                d[i].blend(p);
    }

    const juce::Image::BitmapData& pixels;
    juce::PixelARGB source;
    juce::PixelARGB* line = nullptr;
};
} // namespace

bool fillRectIntoBitmap(const juce::Graphics& canvas, juce::Image* bitmap, juce::Rectangle<float> area, juce::Colour colour)
{
    const auto scale = canvas.getInternalContext().getPhysicalPixelScaleFactor();
    if (bitmapAtWholeScale(canvas, bitmap, static_cast<double>(scale)) == nullptr || bitmap->getFormat() != juce::Image::ARGB
        || ! area.isFinite() || std::abs(area.getX()) > 1.0e6f || std::abs(area.getY()) > 1.0e6f || area.getWidth() > 1.0e6f
        || area.getHeight() > 1.0e6f)
        return false;
    // What the renderer's transform makes of it, cut to its clip.
    const auto device = scale == 1.0f ? area : area.transformedBy(juce::AffineTransform::scale(scale));
    const auto clip = (canvas.getClipBounds() * static_cast<int>(scale)).getIntersection(bitmap->getBounds());
    const juce::Image::BitmapData pixels(*bitmap, juce::Image::BitmapData::readWrite);
    if (pixels.pixelStride != sizeof(juce::PixelARGB))
        return false;
    const auto source = colour.getPixelARGB();
    // A grid line a pixel wide off the pixel grid, on whole rows: two part-
    // covered columns and nothing between, blended a row at a time. The
    // walk would blend each column by its cover the same way.
    const juce::RenderingHelpers::FloatRectangleRasterisingInfo f(device);
    const auto top = std::max(clip.getY(), f.top), bottom = std::min(f.bottom, clip.getBottom());
    if (f.topAlpha == 0 && f.bottomAlpha == 0 && f.leftAlpha != 0 && f.rightAlpha != 0 && f.right == f.left && f.totalLeft + 1 == f.right
        && f.totalLeft >= clip.getX() && f.right < clip.getRight() && bottom - top > 1 && f.left == f.totalLeft + 1)
    {
        auto left = source, right = source;
        left.multiplyAlpha(f.leftAlpha);
        right.multiplyAlpha(f.rightAlpha);
        if (left.getAlpha() < 0xff && right.getAlpha() < 0xff)
        {
            blendColourPair(pixels, f.totalLeft, top, bottom, left, right);
            return true;
        }
    }
    SpriteRectFiller filler(pixels, source);
    iterateRendererFloatRect(clip, device, filler);
    return true;
}

namespace
{
// One row's run at full cover from from to to (1/256 device px), plotted as
// EdgeTable::iterate plots a line of two edges: its part-covered first and
// last pixels, and the whole ones between in one go (wholeRun(x, width)).
template <typename Filler, typename WholeRun>
void plotFullRun(Filler& filler, int from, int to, WholeRun&& wholeRun)
{
    constexpr int level = 255;
    if (to <= from)
        return;
    int cover = 0;
    if ((to >> 8) == (from >> 8))
        cover = (to - from) * level;
    else
    {
        const auto first = from >> 8;
        if (const auto edge = ((0x100 - (from & 0xff)) * level) >> 8; edge >= 255)
            filler.handleEdgeTablePixelFull(first);
        else if (edge > 0)
            filler.handleEdgeTablePixel(first, edge);
        if (const auto whole = (to >> 8) - (first + 1); whole > 0)
            wholeRun(first + 1, whole);
        cover = (to & 0xff) * level;
    }
    cover >>= 8;
    if (cover >= 255)
        filler.handleEdgeTablePixelFull(to >> 8);
    else if (cover > 0)
        filler.handleEdgeTablePixel(to >> 8, cover);
}

// The first pixel of row in [from, to) whose alpha is (inked) or is not
// (! inked) zero, else to; clear stretches are passed four pixels at a time.
int nextPixelWhere(bool inked, const juce::uint32* row, int from, int to) noexcept
{
    juce::PixelARGB opaqueBlack;
    opaqueBlack.setARGB(0xff, 0, 0, 0);
    const auto alpha = opaqueBlack.getNativeARGB();
    int x = from;
    if (inked)
        for (; x + 4 <= to && ((row[x] | row[x + 1] | row[x + 2] | row[x + 3]) & alpha) == 0; x += 4)
        {
        }
    for (; x < to; ++x)
        if (((row[x] & alpha) != 0) == inked)
            return x;
    return to;
}
} // namespace

bool fillFrameIntoBitmap(juce::Graphics& canvas, juce::Image* bitmap, const juce::Path& outline, juce::Rectangle<float> r, bool squareLeft,
                         bool squareRight, float radius, juce::Colour colour)
{
    const auto scale = canvas.getInternalContext().getPhysicalPixelScaleFactor();
    const auto clip = canvas.getClipBounds();
    if (bitmapAtWholeScale(canvas, bitmap, static_cast<double>(scale)) == nullptr || bitmap->getFormat() != juce::Image::ARGB || clip.isEmpty()
        || ! r.isFinite() || std::abs(r.getX()) > 1.0e6f || std::abs(r.getY()) > 1.0e6f || r.getWidth() > 1.0e6f || r.getHeight() > 1.0e6f)
        return false;
    const auto s = static_cast<int>(scale);
    const TimelineFrameEdges edges { s };
    // Rows wholly beside both sides hold only their two edges; in logical
    // rows, so that the corners' parts are clipped to whole ones.
    const auto straight = edges.straightRows(r, squareLeft, radius)
                              .getIntersectionWith(edges.straightRows(r, squareRight, radius))
                              .getIntersectionWith({ clip.getY(), clip.getBottom() });
    if (straight.isEmpty())
        return false;
    const auto firstRow = straight.getStart(), endRow = straight.getEnd();
    const juce::Image::BitmapData pixels(*bitmap, juce::Image::BitmapData::readWrite);
    if (pixels.pixelStride != sizeof(juce::PixelARGB))
        return false;
    canvas.setColour(colour);
    const auto throughRenderer = [&](int from, int to) {
        if (to <= from)
            return;
        const juce::Graphics::ScopedSaveState saved(canvas);
        canvas.reduceClipRegion(juce::Rectangle<int>(clip.getX(), from, clip.getWidth(), to - from));
        canvas.fillPath(outline);
    };
    throughRenderer(clip.getY(), firstRow);
    {
        // The renderer keeps every edge inside its clip's bounds.
        const auto leftLimit = clip.getX() * s * 256, rightLimit = clip.getRight() * s * 256;
        const auto columnEdge = [&](float x) { return std::clamp(edges.onGrid(x), leftLimit, rightLimit - 1); };
        const auto from = columnEdge(r.getX()), to = columnEdge(r.getRight());
        const auto source = colour.getPixelARGB();
        juce::RenderingHelpers::EdgeTableFillers::SolidColour<juce::PixelARGB, false> filler(pixels, source);
        for (int y = firstRow * s; y < endRow * s; ++y)
        {
            filler.setEdgeTableYPos(y);
            auto* row = reinterpret_cast<juce::uint32*>(pixels.getLinePointer(y));
            plotFullRun(filler, from, to, [&](int x, int width) {
                // An opaque colour replaces the pixels, as the filler's line does one by one.
                if (source.getAlpha() == 0xff)
                    std::fill_n(row + x, width, source.getNativeARGB());
                else
                    filler.handleEdgeTableLine(x, width, 255);
            });
        }
    }
    throughRenderer(endRow, clip.getBottom());
    return true;
}

void TimelineSpriteStore::clear()
{
    pictures.clear();
    pixels = 0;
}

std::size_t TimelineSpriteStore::pictureCount() const noexcept
{
    return static_cast<std::size_t>(std::count_if(pictures.begin(), pictures.end(), [](const auto& entry) { return entry.second.heldPixels > 0; }));
}

void TimelineSpriteStore::beginPaint(float scale)
{
    if (scale != paintScale)
        clear();
    paintScale = scale;
    ++paints;
}

void TimelineSpriteStore::endPaint()
{
    for (auto i = pictures.begin(); i != pictures.end();)
        if (i->second.lastPaint + keptPaints <= paints)
        {
            pixels -= i->second.heldPixels;
            i = pictures.erase(i);
        }
        else
            ++i;
}

void TimelineSpriteStore::drop(Picture& picture)
{
    pixels -= picture.heldPixels;
    picture.heldPixels = 0;
    picture.image = {};
    picture.shown = {};
    picture.runs = {};
    picture.runPixels = {};
}

TimelinePaintSprites::TimelinePaintSprites(juce::Graphics& canvas, juce::Image* canvasBitmap, TimelineSpriteStore* kept)
    : g(canvas), bitmap(canvasBitmap), store(kept != nullptr ? *kept : own)
{
    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    scale = std::isfinite(deviceScale) && deviceScale > 0.0f ? deviceScale : 1.0f;
    store.beginPaint(scale);
    g.saveState();
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
}

TimelinePaintSprites::~TimelinePaintSprites()
{
    g.restoreState();
    store.endPaint();
}

TimelinePaintSprites::Placed TimelinePaintSprites::place(const TimelineSpriteLook& look, juce::Rectangle<double> box, double reach, bool rectangleClip,
                                                         bool blurred)
{
    const auto s = static_cast<double>(scale);
    const auto x = box.getX() * s, y = box.getY() * s, w = box.getWidth() * s, h = box.getHeight() * s;
    if (! std::isfinite(x) || ! std::isfinite(y) || ! std::isfinite(w) || ! std::isfinite(h) || std::abs(x) > maxDeviceCoordinate
        || std::abs(y) > maxDeviceCoordinate || ! (w > 0.0) || ! (h > 0.0) || w > 4096.0 || h > 4096.0 || ! (reach >= 0.0) || reach > 64.0
        || (blurred && scale != std::round(scale)))
        return {};
    // A shadow is blurred in logical pixels and scaled up to the device's:
    // its picture lines up with the canvas's logical pixels.
    const auto cell = blurred ? static_cast<std::int64_t>(scale) : std::int64_t { 1 };
    const auto [left, phaseX] = pixelAndPhase(x, cell);
    const auto [top, phaseY] = pixelAndPhase(y, cell);
    const auto quantisedWidth = std::llround(w * 256.0), quantisedHeight = std::llround(h * 256.0);
    auto& picture = store.pictures[TimelineSpriteStore::Key { look, phaseX, phaseY, quantisedWidth, quantisedHeight }];
    picture.lastPaint = store.paints;
    if (picture.refused || (picture.sightings < 2 && ++picture.sightings < 2))
        return {};
    const auto margin = static_cast<int>((static_cast<std::int64_t>(std::ceil(reach * s)) + cell - 1) / cell * cell);
    const Placed placed { &picture, { static_cast<int>(left) - margin, static_cast<int>(top) - margin }, ! picture.drawn };
    if (! placed.fresh)
        return placed;
    const auto width = (phaseX + quantisedWidth + 255) / 256 + 2 * margin;
    const auto height = (phaseY + quantisedHeight + 255) / 256 + 2 * margin;
    const bool sparse = width * height > (blurred ? maxBlurredPicturePixels : maxPicturePixels);
    // Runs are copied only into the bitmap: where they could not be, there is nothing to gain.
    if (sparse && (! rectangleClip || bitmap == nullptr || scale != std::round(scale)))
        return {};
    if (width * height > maxSparsePicturePixels || store.pixels + (sparse ? maxPicturePixels : width * height) > maxPaintPixels)
    {
        picture.refused = true;
        return {};
    }
    picture.sparse = sparse;
    picture.drawn = true;
    picture.image = juce::Image(juce::Image::ARGB, static_cast<int>(width), static_cast<int>(height), true, juce::SoftwareImageType());
    // The box's quantised size and place, so a picture is the same whichever
    // of its shapes came first.
    const auto logical = [s](std::int64_t whole, std::int64_t fraction) { return (static_cast<double>(whole) + static_cast<double>(fraction) / 256.0) / s; };
    picture.localBox = juce::Rectangle<double>(logical(margin, phaseX), logical(margin, phaseY), logical(0, quantisedWidth), logical(0, quantisedHeight))
                           .toFloat();
    if (! sparse)
    {
        picture.heldPixels = width * height;
        store.pixels += picture.heldPixels;
    }
    ++made;
    return placed;
}

void TimelinePaintSprites::keepInked(Picture& picture)
{
    if (picture.sparse)
    {
        // Its runs of pixels that are not transparent, and their bounds.
        {
            const juce::Image::BitmapData pixels(picture.image, juce::Image::BitmapData::readOnly);
            int left = pixels.width, top = pixels.height, right = 0, bottom = 0;
            for (int y = 0; y < pixels.height; ++y)
            {
                const auto* row = reinterpret_cast<const juce::PixelARGB*>(pixels.getLinePointer(y));
                const auto* native = reinterpret_cast<const juce::uint32*>(row);
                for (int x = nextPixelWhere(true, native, 0, pixels.width); x < pixels.width; x = nextPixelWhere(true, native, x, pixels.width))
                {
                    const auto from = x;
                    x = nextPixelWhere(false, native, x, pixels.width);
                    picture.runs.push_back({ from, y, x - from, picture.runPixels.size() });
                    picture.runPixels.insert(picture.runPixels.end(), row + from, row + x);
                    left = std::min(left, from);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = y + 1;
                }
            }
            picture.inked = right > left ? juce::Rectangle<int>(left, top, right - left, bottom - top) : juce::Rectangle<int>();
        }
        picture.image = {};
        const auto held = static_cast<std::int64_t>(picture.runPixels.size());
        if (held > maxPicturePixels || store.pixels + held > maxPaintPixels)
        {
            picture.refused = true;
            store.drop(picture);
            --made;
            return;
        }
        picture.runs.shrink_to_fit();
        picture.runPixels.shrink_to_fit();
        picture.heldPixels = held;
        store.pixels += held;
        return;
    }
    const juce::Image::BitmapData pixels(picture.image, juce::Image::BitmapData::readOnly);
    if (pixels.pixelStride != sizeof(juce::PixelARGB))
    {
        picture.inked = picture.image.getBounds();
        picture.shown = picture.image;
        return;
    }
    const auto rowAt = [&](int y) { return reinterpret_cast<const juce::uint32*>(pixels.getLinePointer(y)); };
    const auto inkedRow = [&](int y, int from, int to) { return nextPixelWhere(true, rowAt(y), from, to) < to; };
    const auto inkedColumn = [&](int x, int from, int to) {
        for (int y = from; y < to; ++y)
            if (reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y))->getAlpha() != 0)
                return true;
        return false;
    };
    int top = 0, bottom = pixels.height, left = 0, right = pixels.width;
    while (top < bottom && ! inkedRow(top, 0, right))
        ++top;
    while (bottom > top && ! inkedRow(bottom - 1, 0, right))
        --bottom;
    while (left < right && ! inkedColumn(left, top, bottom))
        ++left;
    while (right > left && ! inkedColumn(right - 1, top, bottom))
        --right;
    picture.inked = { left, top, right - left, bottom - top };
    if (! picture.inked.isEmpty())
        picture.shown = picture.image.getClippedImage(picture.inked);
}

void TimelinePaintSprites::copy(const Placed& placed)
{
    const auto& picture = *placed.picture;
    if (picture.inked.isEmpty())
        return;
    const auto origin = placed.origin + picture.inked.getPosition();
    g.setColour(juce::Colours::black); // the copy takes the colour's opacity
    g.drawImageTransformed(picture.shown, juce::AffineTransform::scale(1.0f / scale)
                                              .translated(static_cast<float>(origin.x) / scale, static_cast<float>(origin.y) / scale));
}

bool TimelinePaintSprites::copyIntoBitmap(const Placed& placed)
{
    const auto& picture = *placed.picture;
    if (bitmap == nullptr || picture.inked.isEmpty() || scale != std::round(scale))
        return false;
    const auto area = picture.inked.withPosition(placed.origin + picture.inked.getPosition());
    // At a whole scale the clip's logical bounds are whole device pixels,
    // and a clip cut only by rectangles is its bounds.
    if (! (g.getClipBounds() * static_cast<int>(scale)).contains(area) || ! bitmap->getBounds().contains(area))
        return false;
    return blendPremultipliedPixels(*bitmap, area, area.getPosition(), picture.shown, picture.shown.getBounds());
}

bool TimelinePaintSprites::copyRunsIntoBitmap(const Placed& placed)
{
    const auto& picture = *placed.picture;
    if (bitmap == nullptr || scale != std::round(scale) || bitmap->getFormat() != juce::Image::ARGB)
        return false;
    if (picture.runs.empty())
        return true;
    const auto area = picture.inked.withPosition(placed.origin + picture.inked.getPosition());
    if (! (g.getClipBounds() * static_cast<int>(scale)).contains(area) || ! bitmap->getBounds().contains(area))
        return false;
    const juce::Image::BitmapData to(*bitmap, area.getX(), area.getY(), area.getWidth(), area.getHeight(), juce::Image::BitmapData::readWrite);
    if (to.pixelStride != sizeof(juce::PixelARGB))
        return false;
    for (const auto& run : picture.runs)
        blendPremultipliedRow(reinterpret_cast<juce::PixelARGB*>(to.getPixelPointer(run.x - picture.inked.getX(), run.y - picture.inked.getY())),
                 picture.runPixels.data() + run.offset, run.width);
    return true;
}

} // namespace tramelo
