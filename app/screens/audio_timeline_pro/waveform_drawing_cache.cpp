#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"

#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace tramelo
{
namespace
{
constexpr double tileCountLimit = 1073741824.0; // 2^30: every count and index below it fits an int

std::size_t mixTileKeyHash(std::size_t seed, std::size_t value) noexcept
{
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// The bits, folded and spread: std::hash<double> runs a byte hash for each
// of a key's ten numbers. -0 and 0 are one key.
std::size_t hashOfNumber(double value) noexcept
{
    auto bits = std::bit_cast<std::uint64_t>(value + 0.0);
    bits ^= bits >> 32;
    return static_cast<std::size_t>(bits * 0x9e3779b97f4a7c15ULL);
}

// A count or index from a double, for a value already known to be finite.
int boundedInt(double value) noexcept
{
    return static_cast<int>(std::clamp(value, -tileCountLimit, tileCountLimit));
}
} // namespace

std::size_t WaveformTileKeyHash::operator()(const WaveformTileKey& key) const noexcept
{
    // Not the source path: equal keys still hash alike, the peak list's
    // identity already tells sources apart, and a paint looks tiles up
    // thousands of times, where hashing the text was a large part of each.
    const auto& d = key.draw;
    auto seed = std::hash<const void*> {}(d.peaks.get());
    for (const double value : { d.trimStartMs, d.trimEndMs, d.sourceDurationMs, d.sourceMsPerColumn, d.pixelsPerMs, d.gain, d.width,
                                d.height, d.ratio, key.topRemainder })
        seed = mixTileKeyHash(seed, hashOfNumber(value));
    seed = mixTileKeyHash(seed, std::hash<bool> {}(d.isReversed));
    seed = mixTileKeyHash(seed, std::hash<juce::uint32> {}(d.colour));
    return mixTileKeyHash(seed, std::hash<std::int64_t> {}(key.tileIndex));
}

// What one draw of a clip shares between its tiles.
struct WaveformDrawingCache::DrawOfClip
{
    const WaveformDrawKey& key;
    const PaintColumns& paint;
    double ratio = 1.0;
    int columnCount = 0;
    int tileHeight = 0;
    double topRemainder = 0.0;
    // The tiles' key, copied once a draw: only its index changes from tile
    // to tile, and a copy for each lookup copied the path and the list's
    // reference count.
    WaveformTileKey tileKey { key };

    double snap(double v) const noexcept { return std::floor(v * ratio + 0.5) / ratio; }
};

WaveformDrawingCache::WaveformDrawingCache() : WaveformDrawingCache(&WaveformDrawingCache::rasterise) {}

WaveformDrawingCache::WaveformDrawingCache(PictureSource source) : pictures(std::move(source)) {}

juce::Image WaveformDrawingCache::rasterise(int width, int height, double ratio, const Recording& record)
{
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(static_cast<float>(ratio)));
    record(g, bitmapAtWholeScale(g, &image, ratio));
    return image;
}

void WaveformDrawingCache::beginFrame(std::int64_t generation, double pixelsPerMs)
{
    if (generation != frameGeneration)
        clear();
    frameGeneration = generation;
    const bool zoomChanged = lastPixelsPerMs.has_value() && *lastPixelsPerMs != pixelsPerMs;
    lastPixelsPerMs = pixelsPerMs;
    builtThisFrame = zoomChanged ? maxTilesBuiltPerFrame : 0;
    ++changes; // a new frame's allowance can build what the last could not
}

void WaveformDrawingCache::clear()
{
    tiles.clear();
    pixels = 0;
    ++changes;
    ++removals;
}

void WaveformDrawingCache::dispose()
{
    clear();
    disposed = true;
}

std::vector<WaveformTileKey> WaveformDrawingCache::cachedKeys() const
{
    std::vector<WaveformTileKey> keys;
    for (const auto& entry : tiles)
        keys.push_back(entry.key);
    return keys;
}

void WaveformDrawingCache::drop(const WaveformTileKey& key)
{
    if (const auto* cached = tiles.find(key))
    {
        pixels -= cached->pixels;
        tiles.erase(key);
        ++changes;
        ++removals;
    }
}

void WaveformDrawingCache::keepColumnRuns(Tile& tile)
{
    if (! tile.image.isValid() || tile.image.getFormat() != juce::Image::ARGB)
        return;
    const juce::Image::BitmapData pixels(tile.image, juce::Image::BitmapData::readOnly);
    if (pixels.pixelStride != sizeof(juce::PixelARGB))
        return;
    std::vector<ColumnRun> runs(static_cast<std::size_t>(pixels.width));
    const juce::PixelARGB* colour = nullptr;
    for (int x = 0; x < pixels.width; ++x)
    {
        const auto at = [&](int y) { return reinterpret_cast<const juce::PixelARGB*>(pixels.getPixelPointer(x, y)); };
        int top = 0, bottom = pixels.height;
        while (top < bottom && at(top)->getNativeARGB() == 0)
            ++top;
        while (bottom > top && at(bottom - 1)->getNativeARGB() == 0)
            --bottom;
        for (int y = top; y < bottom; ++y)
        {
            if (colour == nullptr)
                colour = at(y);
            if (at(y)->getNativeARGB() != colour->getNativeARGB())
                return; // not one colour in one run: blended as an image
        }
        runs[static_cast<std::size_t>(x)] = { top, bottom };
    }
    tile.runs = std::move(runs);
    if (colour != nullptr)
        tile.colour = *colour;
}

bool WaveformDrawingCache::blendTile(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> at, const Tile& tile,
                                     juce::Rectangle<int> area, const DeviceColumnCut& cut)
{
    // Only runs of one colour blend at a part cover; a cut image is left to the caller.
    if (tile.runs.empty() || bitmap.getFormat() != juce::Image::ARGB || area.getY() != 0 || area.getHeight() != tile.image.getHeight())
        return ! cut.cuts() && blendPremultipliedPixels(bitmap, within, at, tile.image, area);
    // A clear pixel blends to nothing, and an inked one as the colour does:
    // the same pixels as blending the image.
    std::array<DeviceColumn, tileColumns * 8 + 4> columns; // the first count are read
    std::size_t count = 0;
    for (int x = std::max(area.getX(), 0); x < std::min(area.getRight(), static_cast<int>(tile.runs.size())) && count < columns.size(); ++x)
        if (const auto& run = tile.runs[static_cast<std::size_t>(x)]; run.bottom > run.top)
            columns[count++] = { at.x + x - area.getX(), at.y + run.top, at.y + run.bottom };
    if (count == columns.size())
        return ! cut.cuts() && blendPremultipliedPixels(bitmap, within, at, tile.image, area);
    const juce::Image::BitmapData pixels(bitmap, juce::Image::BitmapData::readWrite);
    return blendColourColumnsUnderCut(pixels, within, tile.colour, columns.data(), count, cut);
}

const WaveformDrawingCache::Tile* WaveformDrawingCache::tile(DrawOfClip& draw, std::int64_t index, bool prefetch)
{
    draw.tileKey.tileIndex = index;
    const auto& key = draw.tileKey;
    // A prefetch leaves the order alone.
    if (const auto* cached = prefetch ? tiles.find(key) : tiles.moveToNewest(key))
        return cached;
    const auto a = index * tileColumns;
    const auto b = std::min<std::int64_t>(a + tileColumns, draw.columnCount);
    if (a < 0 || a >= b)
        return nullptr;
    const auto width = static_cast<std::int64_t>(std::llround((draw.snap(static_cast<double>(b)) - draw.snap(static_cast<double>(a))) * draw.ratio));
    const auto height = static_cast<std::int64_t>(draw.tileHeight);
    if (disposed || builtThisFrame >= maxTilesBuiltPerFrame || height <= 0)
        return nullptr;
    const auto p = (width + 4) * height;
    if (p > maxCachedPixels || (prefetch && p + pixels > maxCachedPixels))
        return nullptr; // a prefetch never evicts
    // Column a lands 2 device pixels in from the image's left edge.
    const juce::Point<double> offset { 2.0 / draw.ratio - draw.snap(static_cast<double>(a)), 0.0 };
    auto image = pictures(static_cast<int>(width + 4), static_cast<int>(height), draw.ratio, [&](juce::Graphics& g, juce::Image* into) {
        draw.paint(g, static_cast<int>(a), static_cast<int>(b), offset, into);
    });
    while (p + pixels > maxCachedPixels && ! tiles.empty())
    {
        pixels -= tiles.oldest().value.pixels;
        tiles.eraseOldest();
        ++removals;
    }
    ++changes;
    pixels += p;
    ++builtThisFrame;
    Tile made { std::move(image), p, {}, {} };
    keepColumnRuns(made);
    return &tiles.assign(key, std::move(made));
}

void WaveformDrawingCache::draw(juce::Graphics& canvas, int firstColumn, int endColumn, const WaveformDrawKey& key,
                                const PaintColumns& paint, double ratio, juce::Rectangle<double> clip, juce::Image* bitmap,
                                const DeviceColumnCut& cut)
{
    if (! (ratio > 0.0) || ! std::isfinite(ratio) || ! std::isfinite(clip.getWidth()) || ! std::isfinite(clip.getHeight())
        || ! std::isfinite(clip.getX()) || ! std::isfinite(clip.getY()) || endColumn <= firstColumn)
        return;
    DrawOfClip d { key, paint, ratio };
    d.columnCount = boundedInt(std::ceil(clip.getWidth()));
    d.tileHeight = boundedInt(std::ceil(clip.getHeight() * ratio));
    const auto snappedTop = d.snap(clip.getY());
    const auto snappedLeft = d.snap(clip.getX());
    d.topRemainder = clip.getY() - snappedTop;
    d.tileKey.topRemainder = d.topRemainder;
    const juce::Point<double> direct { snappedLeft, snappedTop };

    canvas.saveState();
    canvas.setOpacity(1.0f); // tiles carry their colour; the canvas's may be a translucent fill
    canvas.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);

    const auto shown = canvas.getClipBounds().toDouble();
    // Whole device pixels on both sides: the clip's bounds are the clip.
    auto* const intoBitmap = bitmapAtWholeScale(canvas, bitmap, ratio);
    const std::int64_t firstTile = firstColumn / tileColumns;
    const std::int64_t lastTile = (endColumn - 1) / tileColumns;
    const bool reuse = resolved.valid && resolved.changes == changes && resolved.firstTile == firstTile && resolved.lastTile == lastTile
        && resolved.topRemainder == d.topRemainder && resolved.key == key;
    const auto removalsBefore = removals;
    if (! reuse)
        resolved.found.clear();
    bool allFromImages = true;
    for (auto t = firstTile; t <= lastTile; ++t)
    {
        const Tile* cached = nullptr;
        if (reuse)
            cached = resolved.found[static_cast<std::size_t>(t - firstTile)];
        else
        {
            cached = tile(d, t, false);
            if (cached != nullptr && ! cached->image.isValid())
            {
                d.tileKey.tileIndex = t;
                drop(d.tileKey); // could not be made: painted directly, maybe built next frame
                cached = nullptr;
            }
            resolved.found.push_back(cached);
        }
        const auto* image = cached != nullptr ? &cached->image : nullptr;
        const auto from = std::max<std::int64_t>(firstColumn, t * tileColumns);
        const auto to = std::min<std::int64_t>(endColumn, t * tileColumns + tileColumns);
        if (image != nullptr)
        {
            // Only the span's columns of the image: each column is the one
            // device pixel right of its snapped position, so the cut falls
            // between device pixels and the canvas needs no clip of its own.
            const auto tileLeft = d.snap(static_cast<double>(t * tileColumns));
            const auto x0 = 2 + static_cast<int>(std::llround((d.snap(static_cast<double>(from)) - tileLeft) * ratio));
            const auto x1 = 2 + static_cast<int>(std::llround((d.snap(static_cast<double>(to)) - tileLeft) * ratio));
            const auto whole = from == t * tileColumns && (to == t * tileColumns + tileColumns || to >= d.columnCount);
            const auto left = whole ? tileLeft + snappedLeft - 2.0 / ratio : d.snap(static_cast<double>(from)) + snappedLeft;
            if (left > shown.getRight() || left + (whole ? image->getWidth() : x1 - x0) / ratio < shown.getX())
                continue; // outside what is being painted: still used, nothing to copy
            const auto area = whole ? image->getBounds() : juce::Rectangle<int>(x0, 0, std::max(x1 - x0, 1), image->getHeight());
            const juce::Point<int> at { static_cast<int>(std::llround(left * ratio)), static_cast<int>(std::llround(snappedTop * ratio)) };
            if (intoBitmap != nullptr && blendTile(*intoBitmap, canvas.getClipBounds() * static_cast<int>(ratio), at, *cached, area, cut))
                continue;
            if (cut.cuts())
            {
                paint(canvas, static_cast<int>(from), static_cast<int>(to), direct, intoBitmap); // the canvas copy would not cut
                continue;
            }
            const auto part = whole ? *image : image->getClippedImage(area);
            canvas.drawImageTransformed(part, juce::AffineTransform::scale(static_cast<float>(1.0 / ratio))
                                                  .translated(static_cast<float>(left), static_cast<float>(snappedTop)));
            continue;
        }
        paint(canvas, static_cast<int>(from), static_cast<int>(to), direct, intoBitmap);
        allFromImages = false;
    }
    if (! reuse)
    {
        // Done once a clip: a later part would find or build the same.
        if (allFromImages)
        {
            tile(d, lastTile + 1, true);
            if (firstTile > 0)
                tile(d, firstTile - 1, true);
        }
        resolved.valid = removals == removalsBefore;
        resolved.key = key;
        resolved.topRemainder = d.topRemainder;
        resolved.firstTile = firstTile;
        resolved.lastTile = lastTile;
        resolved.changes = changes;
    }
    canvas.restoreState();
}

} // namespace tramelo
