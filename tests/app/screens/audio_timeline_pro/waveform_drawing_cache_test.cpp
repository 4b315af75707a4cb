#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace tramelo
{
namespace
{

// The cache's picture source counted: each build is one call. Images are
// 1 x 1 so that the budget tests need no memory; with `failing` set they are
// invalid, as an image that cannot be rasterised.
class WaveformDrawingCacheTest : public ::testing::Test
{
protected:
    struct Frame
    {
        int builds = 0;
        int directColumns = 0;
    };

    // One frame: begin, then draw columns [first, end) of a clip of the given size.
    Frame frame(double pixelsPerMs, int first, int end, double width = 1024.0, double height = 100.0, std::int64_t generation = 0)
    {
        const auto buildsBefore = builds;
        directColumns = 0;
        cache.beginFrame(generation, pixelsPerMs);
        drawOnly(first, end, width, height, pixelsPerMs);
        return { builds - buildsBefore, directColumns };
    }

    void drawOnly(int first, int end, double width, double height, double pixelsPerMs)
    {
        juce::Image canvas(juce::Image::ARGB, 16, 16, true);
        juce::Graphics g(canvas);
        auto key = baseKey;
        key.width = width;
        key.height = height;
        key.pixelsPerMs = pixelsPerMs;
        cache.draw(g, first, end, key, paint, 1.0, { 0.0, 0.0, width, height });
    }

    WaveformTileKey tileKey(std::int64_t index, double width = 1024.0, double height = 100.0, double pixelsPerMs = 1.0) const
    {
        auto key = baseKey;
        key.width = width;
        key.height = height;
        key.pixelsPerMs = pixelsPerMs;
        return { key, 0.0, index };
    }

    int builds = 0;
    int directColumns = 0;
    bool failing = false;
    WaveformDrawKey baseKey { std::make_shared<const std::vector<double>>(std::vector<double> { 0.5 }), "/a.wav" };
    WaveformDrawingCache::PaintColumns paint = [this](juce::Graphics&, int from, int to, juce::Point<double> offset, juce::Image*) {
        if (offset.x == 0.0) // onto the canvas; tiles are painted with column a 2 px in
            directColumns += to - from;
    };
    WaveformDrawingCache cache { [this](int, int, double, const WaveformDrawingCache::Recording& record) {
        ++builds;
        juce::Image scratch(juce::Image::ARGB, 1, 1, true);
        juce::Graphics g(scratch);
        record(g, nullptr);
        return failing ? juce::Image() : juce::Image(juce::Image::ARGB, 1, 1, true);
    } };
};

TEST_F(WaveformDrawingCacheTest, AtMostTwoTilesAFrameAndNoneWhileTheZoomChanges)
{
    // Columns 0..511: tiles 0..3.
    EXPECT_EQ(frame(1.0, 0, 512).builds, 2);
    EXPECT_EQ(frame(1.0, 0, 512).builds, 2);
    auto zooming = frame(1.25, 0, 512);
    EXPECT_EQ(zooming.builds, 0) << "the zoom changed";
    EXPECT_EQ(zooming.directColumns, 512) << "every column stroked directly";
    EXPECT_EQ(frame(1.5, 0, 512).builds, 0);
    EXPECT_EQ(frame(1.5, 0, 512).builds, 2) << "the zoom rests again";
    // Tiles of the earlier zoom stay until they are the oldest.
    EXPECT_TRUE(cache.contains(tileKey(0)));
    EXPECT_TRUE(cache.contains(tileKey(3)));
    EXPECT_EQ(cache.cachedPixels(), 6 * (128 + 4) * 100);
}

TEST_F(WaveformDrawingCacheTest, TheBudgetIsNeverExceededAndTheLeastRecentlyUsedGoesFirst)
{
    // Each tile (128 + 4) x 10000 px: three fit in 4,194,304, a fourth does not.
    constexpr double tall = 10'000.0;
    constexpr std::int64_t tilePixels = 132 * 10'000;
    frame(1.0, 0, 256, 1024, tall);   // tiles 0 and 1; no prefetch: the allowance is spent
    frame(1.0, 0, 128, 1024, tall);   // tile 0 from its image; its neighbour is cached
    EXPECT_EQ(cache.cachedPixels(), 2 * tilePixels);
    frame(1.0, 256, 384, 1024, tall); // tile 2; all from images: prefetch 3 would evict, so it is not built
    EXPECT_EQ(cache.cachedPixels(), 3 * tilePixels);
    EXPECT_FALSE(cache.contains(tileKey(3, 1024, tall)));
    frame(1.0, 0, 128, 1024, tall);   // tile 0 is used again
    frame(1.0, 384, 512, 1024, tall); // tile 3 evicts the least recently used: tile 1
    EXPECT_LE(cache.cachedPixels(), WaveformDrawingCache::maxCachedPixels);
    EXPECT_EQ(cache.cachedPixels(), 3 * tilePixels);
    const auto keys = cache.cachedKeys();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].tileIndex, 2);
    EXPECT_EQ(keys[1].tileIndex, 0);
    EXPECT_EQ(keys[2].tileIndex, 3);
}

TEST_F(WaveformDrawingCacheTest, NeighboursArePrefetchedOnlyAfterAFrameServedWhollyFromImages)
{
    // Columns 300..400: tiles 2 and 3.
    EXPECT_EQ(frame(1.0, 300, 400).builds, 2);
    EXPECT_FALSE(cache.contains(tileKey(4))) << "the allowance was spent on the visible tiles";
    EXPECT_EQ(frame(1.0, 300, 400).builds, 2) << "all from images: tile 4, then tile 1";
    EXPECT_TRUE(cache.contains(tileKey(4)));
    EXPECT_TRUE(cache.contains(tileKey(1)));
    EXPECT_EQ(cache.cachedKeys().back().tileIndex, 1);
    // A prefetch hit does not move its tile; drawn tiles become the newest.
    frame(1.0, 300, 400);
    std::vector<std::int64_t> order;
    for (const auto& key : cache.cachedKeys())
        order.push_back(key.tileIndex);
    EXPECT_EQ(order, (std::vector<std::int64_t> { 4, 1, 2, 3 }));

    // A frame that paints a column directly prefetches nothing, with allowance left.
    cache.clear();
    failing = true;
    const auto partly = frame(1.0, 300, 380);
    EXPECT_EQ(partly.builds, 1) << "tile 2 only, no neighbour";
    EXPECT_EQ(partly.directColumns, 80);
}

// A frame draws a clip in parts (its rounded ends' rows and its middle),
// each asking for the same tiles: the parts after the first take the tiles
// the first found, so drawn in three parts a clip builds, keeps and orders
// its tiles as drawn once, each part painting its missing columns. Tiles a
// tenth of the budget tall, so that builds evict; scrolled, so that the
// first tile is not tile 0; a second clip between, so that parts of
// different clips do not share what they found.
TEST_F(WaveformDrawingCacheTest, AClipDrawnInPartsKeepsTheTilesAndOrderOfOneDraw)
{
    constexpr double tall = 3'000.0;
    // The fixture's cache draws each clip once; parts draws it in three.
    int partsBuilds = 0, partsDirect = 0;
    WaveformDrawingCache parts { [&](int, int, double, const WaveformDrawingCache::Recording&) {
        ++partsBuilds;
        return juce::Image(juce::Image::ARGB, 1, 1, true);
    } };
    const WaveformDrawingCache::PaintColumns paintParts = [&](juce::Graphics&, int from, int to, juce::Point<double> offset, juce::Image*) {
        if (offset.x == 0.0)
            partsDirect += to - from;
    };
    juce::Image canvas(juce::Image::ARGB, 16, 16, true);
    juce::Graphics g(canvas);
    auto other = baseKey;
    other.peaks = std::make_shared<const std::vector<double>>(std::vector<double> { 0.25 });
    for (int f = 0; f < 12; ++f)
    {
        SCOPED_TRACE("frame " + std::to_string(f));
        const auto first = 40 * f, end = 40 * f + 600;
        const auto buildsBefore = builds;
        directColumns = 0;
        cache.beginFrame(0, 1.0);
        parts.beginFrame(0, 1.0);
        partsBuilds = partsDirect = 0;
        auto key = baseKey;
        key.width = 2048.0;
        key.height = tall;
        key.pixelsPerMs = 1.0;
        auto second = key;
        second.peaks = other.peaks;
        for (const auto& k : { key, second })
        {
            cache.draw(g, first, end, k, paint, 1.0, { 0.0, 0.0, 2048.0, tall });
            for (int part = 0; part < 3; ++part)
                parts.draw(g, first, end, k, paintParts, 1.0, { 0.0, 0.0, 2048.0, tall });
        }
        EXPECT_EQ(partsBuilds, builds - buildsBefore);
        EXPECT_EQ(partsDirect, 3 * directColumns);
        EXPECT_LE(parts.cachedPixels(), WaveformDrawingCache::maxCachedPixels);
        const auto once = cache.cachedKeys(), inParts = parts.cachedKeys();
        ASSERT_EQ(inParts.size(), once.size());
        for (std::size_t i = 0; i < once.size(); ++i)
            EXPECT_TRUE(inParts[i] == once[i]) << "at " << i;
    }
}

TEST_F(WaveformDrawingCacheTest, ATileLargerThanTheWholeBudgetIsPaintedDirectlyEveryFrame)
{
    // (128 + 4) x 40000 px > 4,194,304.
    for (int i = 0; i < 3; ++i)
    {
        const auto f = frame(1.0, 0, 128, 1024, 40'000);
        EXPECT_EQ(f.builds, 0);
        EXPECT_EQ(f.directColumns, 128);
    }
    EXPECT_EQ(cache.cachedPixels(), 0);
}

TEST_F(WaveformDrawingCacheTest, AnImageThatCannotBeRasterisedIsDroppedAndItsColumnsPaintedDirectly)
{
    failing = true;
    const auto f = frame(1.0, 0, 200);
    EXPECT_EQ(f.builds, 2);
    EXPECT_EQ(f.directColumns, 200);
    EXPECT_EQ(cache.tileCount(), 0u);
    EXPECT_EQ(cache.cachedPixels(), 0);
    failing = false;
    EXPECT_EQ(frame(1.0, 0, 200).builds, 2) << "the next frame builds them again";
    EXPECT_EQ(frame(1.0, 0, 200).directColumns, 0);
}

TEST_F(WaveformDrawingCacheTest, ANewGenerationClearsItAndAfterDisposeEveryColumnIsPaintedDirectly)
{
    frame(1.0, 0, 200);
    ASSERT_EQ(cache.tileCount(), 2u);
    frame(1.0, 0, 200, 1024, 100, 0);
    EXPECT_EQ(cache.tileCount(), 3u) << "and tile 2 prefetched";
    frame(1.0, 0, 200, 1024, 100, 1);
    EXPECT_EQ(cache.tileCount(), 2u) << "emptied, then two rebuilt";
    EXPECT_EQ(cache.generation(), 1);

    cache.dispose();
    EXPECT_EQ(cache.tileCount(), 0u);
    const auto f = frame(1.0, 0, 200, 1024, 100, 1);
    EXPECT_EQ(f.builds, 0);
    EXPECT_EQ(f.directColumns, 200);
}

TEST_F(WaveformDrawingCacheTest, KeysCompareThePeakListByIdentityAndNumbersByValue)
{
    frame(1.0, 0, 100);
    EXPECT_TRUE(cache.contains(tileKey(0)));
    auto sameValues = tileKey(0);
    sameValues.draw.peaks = std::make_shared<const std::vector<double>>(*baseKey.peaks);
    EXPECT_FALSE(cache.contains(sameValues)) << "another list object with the same values";
    auto lowered = tileKey(0);
    lowered.topRemainder = 0.25;
    EXPECT_FALSE(cache.contains(lowered));
    auto otherGain = tileKey(0);
    otherGain.draw.gain = 2.0;
    EXPECT_FALSE(cache.contains(otherGain));
}

// Tiles blended straight into the canvas's bitmap are the renderer's copies
// of their pictures, to the bit, whether a picture is one colour in one run
// down each column (kept as those runs) or not (two colours, two runs in a
// column, a run of several levels): drawn while built and again from the cache.
TEST(WaveformDrawingCacheBitmap, TilesBlendIntoTheBitmapAsTheRendererCopiesThem)
{
    const juce::Colour ink(0xC7F4F7FA), other(0x80203040);
    struct Case
    {
        const char* name;
        std::function<juce::Colour(int x, int y)> pixel;
    };
    const Case cases[] = {
        { "one colour in one run a column", [&](int x, int y) { return y >= x % 5 && y < 12 - x % 3 ? ink : juce::Colours::transparentBlack; } },
        { "two colours in a column", [&](int, int y) { return y < 6 ? ink : other; } },
        { "two runs in a column", [&](int, int y) { return y < 3 || y > 8 ? ink : juce::Colours::transparentBlack; } },
        { "a run of several levels", [&](int x, int y) { return y > 2 && y < 9 ? ink.withAlpha(static_cast<float>(y + x) / 40.0f) : juce::Colours::transparentBlack; } },
    };
    const juce::Rectangle<double> clip(3.0, 2.0, 20.0, 12.0);
    WaveformDrawKey key { std::make_shared<const std::vector<double>>(std::vector<double> { 0.5 }), "/a.wav" };
    key.width = clip.getWidth();
    key.height = clip.getHeight();
    key.pixelsPerMs = 1.0;
    const WaveformDrawingCache::PaintColumns paint = [](juce::Graphics&, int, int, juce::Point<double>, juce::Image*) {};
    for (const auto& c : cases)
    {
        const auto render = [&](bool handOver) {
            WaveformDrawingCache cache { [&](int width, int height, double, const WaveformDrawingCache::Recording&) {
                juce::Image picture(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        picture.setPixelAt(x, y, c.pixel(x, y));
                return picture;
            } };
            juce::Image canvas(juce::Image::ARGB, 40, 20, true, juce::SoftwareImageType());
            juce::Graphics g(canvas);
            g.fillAll(juce::Colour(0xFF1B1E24));
            for (int frame = 0; frame < 2; ++frame)
            {
                cache.beginFrame(0, 1.0);
                cache.draw(g, 0, 20, key, paint, 1.0, clip, handOver ? &canvas : nullptr);
            }
            EXPECT_EQ(cache.tileCount(), 1u) << c.name;
            return canvas;
        };
        const auto expected = render(false), actual = render(true);
        int differing = 0;
        for (int y = 0; y < expected.getHeight(); ++y)
            for (int x = 0; x < expected.getWidth(); ++x)
                differing += expected.getPixelAt(x, y) != actual.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0) << c.name;
    }
}

} // namespace
} // namespace tramelo
