#pragma once

// The timeline's drawn waveforms, kept as raster tiles of 128 columns so a
// scrolling or playing view redraws them as image copies. One per timeline
// view state, used only while painting on the message thread. A frame
// builds at most two tiles, none while the zoom changes; the rest of its
// columns are drawn directly, so a frame never waits for the cache.

#include "app/core/insertion_ordered_map.h"
#include "app/helpers/media/premultiplied_blend.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// Everything that decides how a clip's tiles look. The peak list is compared
// by identity; the key holds it, so its address cannot come back for another
// list while a tile of it is cached.
struct WaveformDrawKey
{
    std::shared_ptr<const std::vector<double>> peaks;
    std::string sourcePath;
    double trimStartMs = 0.0;
    double trimEndMs = 0.0;
    double sourceDurationMs = 0.0;
    double sourceMsPerColumn = 0.0;
    double pixelsPerMs = 0.0;
    double gain = 0.0;
    bool isReversed = false;
    double width = 0.0;
    double height = 0.0;
    double ratio = 1.0;
    juce::uint32 colour = 0;

    bool operator==(const WaveformDrawKey&) const = default;
};

// A tile: the draw, the clip top's part below a device pixel, and the tile's
// place counted from the clip's left edge (so scrolling keeps it valid).
struct WaveformTileKey
{
    WaveformDrawKey draw;
    double topRemainder = 0.0;
    std::int64_t tileIndex = 0;

    bool operator==(const WaveformTileKey&) const = default;
};

struct WaveformTileKeyHash
{
    std::size_t operator()(const WaveformTileKey& key) const noexcept;
};

class WaveformDrawingCache
{
public:
    static constexpr std::int64_t maxCachedPixels = 4'194'304;
    static constexpr int maxTilesBuiltPerFrame = 2;
    static constexpr int tileColumns = 128;

    // Paints columns [from, to) of the draw onto the canvas, translated by the
    // offset. into, when given, is the image canvas paints into, from its top
    // left at a whole device scale, whose clip is cut only by rectangles: the
    // columns may be written straight into its pixels.
    using PaintColumns = std::function<void(juce::Graphics& canvas, int from, int to, juce::Point<double> offset, juce::Image* into)>;
    // What a tile's picture is made from: the recording's canvas, and the
    // image it paints into (as PaintColumns' into) or nullptr.
    using Recording = std::function<void(juce::Graphics&, juce::Image* into)>;
    // Makes a tile's image of width x height device pixels from what the
    // recording paints in logical pixels. An invalid image counts as one that
    // cannot be drawn: its tile is dropped and its columns painted directly.
    using PictureSource = std::function<juce::Image(int width, int height, double ratio, const Recording& record)>;

    WaveformDrawingCache();
    explicit WaveformDrawingCache(PictureSource pictures);

    // Once per build of the playback-driven layers, before the painters.
    void beginFrame(std::int64_t generation, double pixelsPerMs);
    // Paints columns [firstColumn, endColumn) of the clip from tiles or directly.
    // bitmap, when given, is the image canvas paints into (from its top left,
    // at the device scale), whose clip is cut only by rectangles: tiles are
    // then blended straight into its rows, under cut; where one cannot be,
    // a cut draw paints its columns directly.
    void draw(juce::Graphics& canvas, int firstColumn, int endColumn, const WaveformDrawKey& key, const PaintColumns& paint,
              double ratio, juce::Rectangle<double> clip, juce::Image* bitmap = nullptr, const DeviceColumnCut& cut = {});
    void clear();
    void dispose();

    std::int64_t cachedPixels() const noexcept { return pixels; }
    std::size_t tileCount() const noexcept { return tiles.size(); }
    int tilesBuiltThisFrame() const noexcept { return builtThisFrame; }
    std::int64_t generation() const noexcept { return frameGeneration; }
    bool isDisposed() const noexcept { return disposed; }
    bool contains(const WaveformTileKey& key) const { return tiles.contains(key); }
    // Oldest first.
    std::vector<WaveformTileKey> cachedKeys() const;

    static juce::Image rasterise(int width, int height, double ratio, const Recording& record);

private:
    // A tile's picture is one colour in one run down each of its columns
    // (every column covers whole device pixels): it is then also kept as
    // those runs, which blend into a bitmap without its clear pixels.
    struct ColumnRun
    {
        int top = 0, bottom = 0; // none: top == bottom
    };
    struct Tile
    {
        juce::Image image;
        std::int64_t pixels = 0;
        std::vector<ColumnRun> runs; // one a column of the image, or none
        juce::PixelARGB colour;
    };
    struct DrawOfClip;
    const Tile* tile(DrawOfClip& draw, std::int64_t index, bool prefetch);
    static void keepColumnRuns(Tile& tile);
    // Blends area of the tile's image into the bitmap at the device pixel at, cut to within.
    static bool blendTile(juce::Image& bitmap, juce::Rectangle<int> within, juce::Point<int> at, const Tile& tile, juce::Rectangle<int> area,
                          const DeviceColumnCut& cut);
    void drop(const WaveformTileKey& key);

    // The tiles the last draw found, for the draws of the clip's other parts
    // that follow it (a frame's ends and middle): while the cache has not
    // changed they would find the same tiles, and touching them again in the
    // same order leaves the order as it is.
    struct ResolvedTiles
    {
        WaveformDrawKey key;
        double topRemainder = 0.0;
        std::int64_t firstTile = 0, lastTile = -1;
        std::uint64_t changes = 0;
        bool valid = false;
        std::vector<const Tile*> found; // firstTile..lastTile, nullptr where drawn directly
    };

    PictureSource pictures;
    InsertionOrderedMap<WaveformTileKey, Tile, WaveformTileKeyHash> tiles;   // least recently used first
    ResolvedTiles resolved;
    std::uint64_t changes = 0;  // tiles added or removed, frames begun
    std::uint64_t removals = 0; // tiles removed: a pointer to one may dangle
    std::int64_t pixels = 0;
    int builtThisFrame = 0;
    std::int64_t frameGeneration = 0;
    std::optional<double> lastPixelsPerMs;
    bool disposed = false;
};

} // namespace tramelo
