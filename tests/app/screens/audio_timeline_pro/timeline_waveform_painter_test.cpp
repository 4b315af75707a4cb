#include "app/screens/audio_timeline_pro/timeline_waveform_painter.h"

#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"
#include "app/widgets/editor_track_ui.h"
#include "embedding/async/completer.h"
#include "tests/support/fake_time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tramelo
{
namespace
{

using Peaks = std::shared_ptr<const std::vector<double>>;

Peaks peaksOf(std::vector<double> values)
{
    return std::make_shared<const std::vector<double>>(std::move(values));
}

// A clip as the painter hands it over; stretch 1 unless a test changes it.
struct Clip
{
    Peaks peaks;
    juce::Rectangle<double> rect;
    bool isReversed = false;
    std::string path = "/tone.wav";
    double trimStartMs = 0.0;
    double trimEndMs = 4000.0;
    double sourceDurationMs = 4000.0;
    double stretch = 1.0;
    double gain = 1.0;
};

class TimelineWaveformPainterTest : public testing::FakeTimeTest
{
protected:
    static constexpr int canvasWidth = 1040;
    static constexpr int canvasHeight = 120;

    // The canvas of one frame at the ratio, on an opaque background so that
    // blending shows; the canvas colour is left as a clip's fill leaves it.
    juce::Image paint(const Clip& clip, TimelineWaveformSurface surface, juce::Colour canvasColour = juce::Colours::black)
    {
        const auto ratio = surface.ratio;
        juce::Image image(juce::Image::ARGB, static_cast<int>(canvasWidth * ratio), static_cast<int>(canvasHeight * ratio), true);
        juce::Graphics g(image);
        g.fillAll(juce::Colour(0xFF1B1E24));
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(ratio)));
        g.setColour(canvasColour);
        surface.canvasWidth = canvasWidth;
        TimelineWaveformPainter(surface).drawWaveform(g, clip.peaks, clip.rect, clip.isReversed, clip.path, clip.trimStartMs,
                                                      clip.trimEndMs, clip.sourceDurationMs, clip.stretch, clip.gain);
        return image;
    }

    static bool samePixels(const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                    return false;
        return true;
    }

    // Where two images of one size differ: a count and the first place.
    static std::string differences(const juce::Image& a, const juce::Image& b)
    {
        int count = 0;
        std::string first;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y) && count++ == 0)
                    first = " first at " + std::to_string(x) + "," + std::to_string(y) + ": " + a.getPixelAt(x, y).toString().toStdString()
                        + " for " + b.getPixelAt(x, y).toString().toStdString();
        return std::to_string(count) + " pixels differ" + first;
    }

    // The inked device rows of one device column: first and count.
    static std::pair<int, int> inkOf(const juce::Image& image, int x)
    {
        const auto background = juce::Colour(0xFF1B1E24);
        int first = -1, count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt(x, y) != background)
            {
                if (first < 0)
                    first = y;
                ++count;
            }
        return { first, count };
    }

    // Tiles whose values are given by source time, delivered at once.
    void cacheDetailTiles(const std::vector<std::int64_t>& indices, double sourceDurationMs, double (*valueAt)(double ms))
    {
        std::vector<WaveformDetailTileRequest> requests;
        for (const auto index : indices)
            requests.push_back({ { "/tone.wav", "tone|1|1", sourceDurationMs }, index });
        deliverAs = valueAt;
        provider.requestTiles(requests);
        ASSERT_TRUE(settle());
    }

    double (*deliverAs)(double) = nullptr;
    int extractions = 0;
    WaveformDetailProvider provider { [this](WaveformDetailTileRequest r) {
                                         ++extractions;
                                         WaveformDetailTile tile { r.source.key, r.tileIndex, r.startMs(), {} };
                                         const auto count = static_cast<std::size_t>(r.durationMs() * 8.0);
                                         for (std::size_t i = 0; i < count; ++i)
                                             tile.peaks.push_back(static_cast<float>(deliverAs(r.startMs() + (i + 0.5) / 8.0)));
                                         return async::Task<std::optional<WaveformDetailTile>>::completed(std::move(tile));
                                     },
                                      [] { return false; } };
};

TEST_F(TimelineWaveformPainterTest, ThroughTheCacheAndDirectlyThePixelsAreTheSame)
{
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i)
        values.push_back(0.5 + 0.45 * std::sin(i * 0.05));
    // Positions off the device grid at both ratios, the left part off the canvas.
    Clip clip { peaksOf(values), { -70.3, 17.35, 530.6, 64.4 } };
    clip.trimStartMs = 250.0;
    clip.trimEndMs = 3250.0;
    clip.stretch = 0.75;
    clip.gain = 1.4;
    for (const double ratio : { 1.0, 2.0 })
    {
        WaveformDrawingCache cache;
        TimelineWaveformSurface surface { 0, 0.2, 0, ratio, &cache, nullptr };
        surface.waveformGeneration = -1;
        const auto direct = paint(clip, surface);
        // Onto a canvas clipped to whole device pixels the columns are filled
        // straight, and tiles are built that way.
        surface.wholePixelClip = true;
        EXPECT_TRUE(samePixels(paint(clip, surface), direct)) << "ratio " << ratio << " filled straight";
        surface.waveformGeneration = 7;
        for (int frame = 0; frame < 4; ++frame)
        {
            surface.wholePixelClip = frame % 2 == 0;
            cache.beginFrame(7, 0.2);
            EXPECT_TRUE(samePixels(paint(clip, surface), direct)) << "ratio " << ratio << " frame " << frame;
        }
        EXPECT_EQ(cache.tileCount(), 5u) << "ratio " << ratio << ": tiles 0..4, built two a frame";
        EXPECT_EQ(cache.tilesBuiltThisFrame(), 0) << "the last frame came wholly from images";
        int ink = 0;
        for (int x = static_cast<int>(290 * ratio); x < static_cast<int>(300 * ratio); ++x)
            ink += inkOf(direct, x).second;
        EXPECT_GT(ink, 0) << "the clip shows ink";
    }
}

TEST_F(TimelineWaveformPainterTest, TheInkIsTheWaveformColourWhateverOpacityTheCanvasColourHas)
{
    // A clip on a row with an accent is filled at 0.7 alpha, a drag preview at
    // 0.62: the columns drawn after that fill keep their own colour.
    const auto ink = juce::Colour(0xFF1B1E24).overlaidWith(widgets::EditorTimelineStyle::waveform());
    Clip clip { peaksOf({ 0.8 }), { 20.0, 10.0, 300.0, 100.0 } };
    for (const double ratio : { 1.0, 2.0 })
        for (const auto generation : { -1, 3 })
        {
            WaveformDrawingCache cache;
            const TimelineWaveformSurface surface { 0, 0.2, generation, ratio, &cache, nullptr };
            for (const auto fill : { juce::Colour(0xB32F80ED), juce::Colour(0x9E6A7A89) })
                for (int frame = 0; frame < 3; ++frame) // straight, then the tiles being built, then from them
                {
                    cache.beginFrame(generation, 0.2);
                    const auto image = paint(clip, surface, fill);
                    const auto at = image.getPixelAt(static_cast<int>(150 * ratio), static_cast<int>(60 * ratio));
                    EXPECT_LE(std::abs(at.getRed() - ink.getRed()) + std::abs(at.getGreen() - ink.getGreen())
                                  + std::abs(at.getBlue() - ink.getBlue()),
                              3)
                        << "ratio " << ratio << " generation " << generation << " fill " << fill.toString() << " frame " << frame
                        << ": " << at.toString() << " for " << ink.toString();
                }
        }
}

TEST_F(TimelineWaveformPainterTest, InsideAFrameItLooksAsWhenTheWholeOutlineClipsIt)
{
    struct Case
    {
        const char* name;
        juce::Rectangle<double> rect; // the full frame
        double ratio;
    };
    const Case cases[] = {
        { "off the device grid", { 40.3, 17.35, 330.6, 64.4 }, 1.0 },
        { "off the device grid at twice the scale", { 40.3, 17.35, 330.6, 64.4 }, 2.0 },
        { "cut by both canvas edges", { -60.7, 20.6, 1160.2, 80.0 }, 2.0 },
        { "cut by the left canvas edge, its right end rounded", { -20.4, 15.3, 300.7, 70.2 }, 1.0 },
        { "narrower than its two corners", { 200.25, 10.5, 11.5, 90.0 }, 1.0 },
        { "at a ratio that is not whole", { 40.3, 17.35, 330.6, 64.4 }, 1.5 },
    };
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i)
        values.push_back(i % 97 == 0 ? 1.4 : 0.5 + 0.45 * std::sin(i * 0.05)); // some columns clipped to full height
    for (const auto& c : cases)
        for (const auto generation : { -1, 4 })
        {
            Clip clip { peaksOf(values), c.rect };
            WaveformDrawingCache cache;
            TimelineWaveformSurface surface { canvasWidth, 0.2, generation, c.ratio, &cache, nullptr };
            const auto visible = c.rect.getIntersection({ 0.0, 0.0, static_cast<double>(canvasWidth), 1000.0 }).toFloat();
            const bool squareLeft = c.rect.getX() < -0.5, squareRight = c.rect.getRight() > canvasWidth + 0.5;
            juce::Path outline;
            outline.addRoundedRectangle(visible.getX(), visible.getY(), visible.getWidth(), visible.getHeight(), 6.0f, 6.0f, ! squareLeft,
                                        ! squareRight, ! squareLeft, ! squareRight);
            // handOver: the painter writes into the canvas's bitmap itself.
            const auto render = [&](bool split, bool handOver = false) {
                juce::Image image(juce::Image::ARGB, static_cast<int>(canvasWidth * c.ratio), static_cast<int>(canvasHeight * c.ratio), true);
                juce::Graphics g(image);
                g.fillAll(juce::Colour(0xFF1B1E24));
                g.addTransform(juce::AffineTransform::scale(static_cast<float>(c.ratio)));
                const auto draw = [&](const juce::Path* within, bool wholePixels, const DeviceColumnCut& cut) {
                    const juce::Graphics::ScopedSaveState saved(g);
                    if (within != nullptr)
                        g.reduceClipRegion(*within);
                    auto s = surface;
                    s.wholePixelClip = wholePixels;
                    s.bitmap = handOver ? &image : nullptr;
                    s.cut = cut;
                    TimelineWaveformPainter(s).drawWaveform(g, clip.peaks, clip.rect, false, clip.path, clip.trimStartMs, clip.trimEndMs,
                                                            clip.sourceDurationMs, clip.stretch, clip.gain);
                };
                // Handed over, the ends' rows beside their straight sides go into it too.
                if (split)
                    TimelineWaveformPainter::drawInsideFrame(g, outline, visible, squareLeft, squareRight, c.ratio, draw, handOver);
                else
                    draw(&outline, false, {});
                return image;
            };
            const auto expected = render(false);
            for (int frame = 0; frame < 6; ++frame) // through the cache: built two tiles a frame, then from them
            {
                cache.beginFrame(generation, 0.2);
                for (const bool handOver : { false, true })
                {
                    const auto image = render(true, handOver);
                    EXPECT_TRUE(samePixels(image, expected)) << c.name << ", generation " << generation << ", frame " << frame
                                                             << (handOver ? ", into the bitmap" : "") << ": " << differences(image, expected);
                }
            }
        }
}

TEST_F(TimelineWaveformPainterTest, ColumnHeightsFromOneValueTheThresholdAndTheDevicePixel)
{
    struct Case
    {
        double value;
        double gain;
        int expectedDeviceRowsAtRatio1; // -1: as tall as the half height allows
    } const cases[] = {
        { 0.5, 1.0, 28 },      // half of the half height (28.5) each side, snapped
        { 0.0001, 1.0, 0 },    // not above the threshold: a gap
        { 0.0002, 0.5, 0 },
        { 0.00011, 1.0, 1 },   // just above it: one device pixel
        { -0.5, 1.0, 28 },     // read by magnitude
        { 0.9, 64.0, 57 },     // clamped to the full half height
        { 0.9, 100.0, 57 },    // and the gain to 64 first
    };
    for (const double ratio : { 1.0, 2.0, 4.0 })
        for (const auto& c : cases)
        {
            Clip clip { peaksOf({ c.value }), { 10.0, 20.0, 100.0, 60.0 } };
            clip.gain = c.gain;
            const auto image = paint(clip, { 0, 0.1, -1, ratio, nullptr, nullptr });
            // A column per logical pixel at its left edge: one device pixel
            // wide, but never under half a logical pixel.
            const int inkedWidth = ratio > 2.0 ? static_cast<int>(ratio / 2.0) : 1;
            const auto firstInk = inkOf(image, static_cast<int>(10 * ratio));
            for (int column = 0; column < 100; ++column)
            {
                const auto x = static_cast<int>((10 + column) * ratio);
                ASSERT_EQ(inkOf(image, x), firstInk) << "every column reads the one value; x " << x << " ratio " << ratio;
                ASSERT_EQ(inkOf(image, x + inkedWidth - 1), firstInk) << x + inkedWidth - 1;
                if (ratio > 1)
                    ASSERT_EQ(inkOf(image, x + inkedWidth).second, 0) << x + inkedWidth;
            }
            const auto expected = c.expectedDeviceRowsAtRatio1 <= 1 ? c.expectedDeviceRowsAtRatio1
                                                                     : static_cast<int>(c.expectedDeviceRowsAtRatio1 * ratio);
            EXPECT_NEAR(firstInk.second, expected, ratio > 1 ? 2 : 0) << c.value << " x " << c.gain << " at ratio " << ratio;
            // Nothing right of the clip's last column nor left of its first.
            EXPECT_EQ(inkOf(image, static_cast<int>(110 * ratio)).second, 0);
            EXPECT_EQ(inkOf(image, static_cast<int>(10 * ratio) - 1).second, 0);
        }
}

TEST_F(TimelineWaveformPainterTest, DegenerateInputDrawsNothing)
{
    const Clip good { peaksOf({ 0.5 }), { 10, 20, 100, 60 } };
    const auto blank = paint({ peaksOf({}), good.rect }, { 0, 0.1, -1, 1.0, nullptr, nullptr });
    auto expectBlank = [&](const Clip& clip, TimelineWaveformSurface surface, const char* what) {
        EXPECT_TRUE(samePixels(paint(clip, surface), blank)) << what;
    };
    const TimelineWaveformSurface surface { 0, 0.1, -1, 1.0, nullptr, nullptr };
    expectBlank({ nullptr, good.rect }, surface, "no list");
    expectBlank({ good.peaks, { 10, 20, 0, 60 } }, surface, "no width");
    expectBlank({ good.peaks, { 10, 20, 100, 3 } }, surface, "no half height");
    expectBlank({ good.peaks, { 1100, 20, 100, 60 } }, surface, "right of the canvas");
    expectBlank({ good.peaks, { std::nan(""), 20, 100, 60 } }, surface, "not a number");
    expectBlank(good, { 0, 0.0, -1, 1.0, nullptr, nullptr }, "no zoom");
    EXPECT_FALSE(samePixels(paint(good, surface), blank));
    // A clip starting a billion pixels left of the canvas still draws its visible columns.
    EXPECT_FALSE(samePixels(paint({ good.peaks, { -1e9, 20, 1e9 + 100, 60 } }, surface), blank));
}

double loudFirstHalf(double ms)
{
    return ms < 2000.0 ? 0.8 : 0.2;
}

TEST_F(TimelineWaveformPainterTest, AReversedClipShowsTheSameAudioFromItsOverviewAndItsDetailTiles)
{
    // Source 4000 ms, loud in its first half; the clip plays 1000..3000 backwards,
    // so its left half is quiet and its right half loud.
    std::vector<double> forward;
    for (int i = 0; i < 4001; ++i)
        forward.push_back(loudFirstHalf(i));
    const auto reversed = peaksOf({ forward.rbegin(), forward.rend() });
    Clip clip { reversed, { 0, 10, 1000, 80 }, true };
    clip.trimStartMs = 1000.0;
    clip.trimEndMs = 3000.0;
    cacheDetailTiles({ 0, 1 }, 4000.0, [](double ms) { return loudFirstHalf(ms) / 2.0; });

    const auto overview = paint(clip, { 0, 0.5, -1, 1.0, nullptr, nullptr });
    const auto detail = paint(clip, { 0, 0.5, -1, 1.0, nullptr, &provider });
    for (const int x : { 10, 300, 490, 510, 700, 990 })
    {
        const bool loud = x >= 500;
        EXPECT_EQ(inkOf(overview, x).second, loud ? 62 : 16) << "overview at " << x;
        EXPECT_EQ(inkOf(detail, x).second, loud ? 30 : 8) << "detail at " << x;
    }
}

TEST_F(TimelineWaveformPainterTest, DetailTilesAreReadFromHalfAPixelPerMillisecondAndMissingOnesFallBack)
{
    cacheDetailTiles({ 0 }, 4000.0, [](double) { return 1.0; });
    const auto asked = extractions;
    Clip clip { peaksOf(std::vector<double>(400, 0.25)), { 0, 10, 600, 80 } };
    struct Case
    {
        double pixelsPerMs;
        int rowsAtColumn10;
        int rowsAtColumn590;
    } const cases[] = {
        { 0.4999, 20, 20 },  // overview only, although tiles are cached
        { 0.5, 77, 77 },     // source 0..1200 ms: tile 0 holds it
        { 0.2, 20, 20 },
    };
    for (const auto& c : cases)
    {
        const auto image = paint(clip, { 0, c.pixelsPerMs, -1, 1.0, nullptr, &provider });
        EXPECT_EQ(inkOf(image, 10).second, c.rowsAtColumn10) << c.pixelsPerMs;
        EXPECT_EQ(inkOf(image, 590).second, c.rowsAtColumn590) << c.pixelsPerMs;
    }
    // Zoomed so that the clip's right part needs tile 1, which is missing.
    clip.rect = { 0, 10, 600, 80 };
    clip.trimStartMs = 1900.0;
    const auto image = paint(clip, { 0, 2.0, -1, 1.0, nullptr, &provider });
    EXPECT_EQ(inkOf(image, 10).second, 77) << "source 1905 ms: tile 0";
    EXPECT_EQ(inkOf(image, 400).second, 20) << "source 2100 ms: the overview stands in";
    EXPECT_EQ(extractions, asked) << "painting never asks for a tile";
}

TEST_F(TimelineWaveformPainterTest, ADetailTileThatArrivesAfterTheViewMovedOnStillReplacesTheDrawnOverview)
{
    // The extraction waits, as a worker's would.
    std::vector<std::pair<async::Completer<std::optional<WaveformDetailTile>>, WaveformDetailTileRequest>> inFlight;
    WaveformDetailProvider slow { [&](WaveformDetailTileRequest r) {
                                     async::Completer<std::optional<WaveformDetailTile>> completer;
                                     inFlight.push_back({ completer, r });
                                     return completer.task();
                                 },
                                  [] { return false; } };
    WaveformDrawingCache cache;
    const auto listening = slow.listen([&] { cache.clear(); }); // as the timeline's view state does
    const auto tile = [](std::int64_t index) { return WaveformDetailTileRequest { { "/tone.wav", "tone|1|1", 4000.0 }, index }; };
    // Source 0..600 ms at 1 px/ms: all of it in tile 0. Overview 0.25, detail 1.
    const Clip clip { peaksOf(std::vector<double>(400, 0.25)), { 0, 10, 600, 80 } };
    const TimelineWaveformSurface surface { 0, 1.0, 3, 1.0, &cache, &slow };
    const auto frame = [&] {
        cache.beginFrame(3, 1.0);
        return paint(clip, surface);
    };

    slow.requestTiles({ tile(0) });
    ASSERT_TRUE(settle());
    ASSERT_EQ(inFlight.size(), 1u);
    slow.requestTiles({ tile(1) }); // scrolled on while tile 0 is read
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(inkOf(frame(), 10).second, 20) << "the overview, drawn into tiles";
    ASSERT_EQ(cache.tileCount(), 5u);

    auto [completer, request] = inFlight.front();
    completer.complete(WaveformDetailTile { request.source.key, request.tileIndex, request.startMs(), std::vector<float>(16'000, 1.0f) });
    ASSERT_TRUE(settle());
    slow.requestTiles({ tile(0) }); // scrolled back: tile 0 is cached and not read again
    ASSERT_TRUE(settle());
    for (const int x : { 10, 300, 590 })
        EXPECT_EQ(inkOf(frame(), x).second, 77) << "column " << x << " shows the detail tile";
}

TEST_F(TimelineWaveformPainterTest, ZoomingBackAndForthAcrossTheDetailThresholdShowsEachZoomsPictureFromTheCache)
{
    cacheDetailTiles({ 0, 1 }, 4000.0, [](double) { return 1.0; });
    WaveformDrawingCache cache;
    // Overview 0.25, detail 1; the clip's left part lies off the canvas.
    Clip clip { peaksOf(std::vector<double>(400, 0.25)), { -300.5, 10, 1400, 80 } };
    // Each zoom stands for three frames (the first builds nothing, the others two tiles each).
    for (const double pixelsPerMs : { 0.4999, 0.5, 0.4999, 0.5, 2.0, 0.4999 })
        for (int frame = 0; frame < 3; ++frame)
        {
            cache.beginFrame(5, pixelsPerMs);
            const auto image = paint(clip, { 0, pixelsPerMs, 5, 1.0, &cache, &provider });
            const int rows = pixelsPerMs >= 0.5 ? 77 : 20;
            for (const int x : { 0, 500, 1039 })
                EXPECT_EQ(inkOf(image, x).second, rows) << pixelsPerMs << " px/ms, frame " << frame << ", column " << x;
        }
    EXPECT_LE(cache.cachedPixels(), WaveformDrawingCache::maxCachedPixels);
}

} // namespace
} // namespace tramelo
