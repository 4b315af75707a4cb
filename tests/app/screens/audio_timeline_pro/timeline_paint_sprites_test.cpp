#include "app/screens/audio_timeline_pro/timeline_paint_sprites.h"

#include "app/screens/audio_timeline_pro/timeline_canvas.h"
#include "app/widgets/editor_track_ui.h"

#include "tests/app/screens/audio_timeline_pro/timeline_painter_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace tramelo
{
namespace
{
using testing::PainterScene;

const juce::Colour background(0xFF202830);

// A rounded box with a border and a word: edges at every subpixel place.
void paintShape(juce::Graphics& g, juce::Rectangle<float> box, juce::Colour fill)
{
    g.setColour(fill);
    g.fillRoundedRectangle(box, 4.0f);
    g.setColour(juce::Colour(0xFF8191A0));
    g.drawRoundedRectangle(box, 4.0f, 1.0f);
    g.setColour(juce::Colours::white);
    g.setFont(10.0f);
    g.drawText("Clip", box.reduced(3.0f), juce::Justification::centredLeft, false);
}

// Translucent premultiplied pixels, each of its own alpha.
juce::Image translucentPixels(int width, int height)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
        {
            const auto alpha = static_cast<juce::uint8>((x * 37 + y * 11) % 256);
            reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y))
                ->setARGB(alpha, static_cast<juce::uint8>(alpha * 3 / 4), static_cast<juce::uint8>(alpha / 2), alpha);
        }
    return image;
}

juce::Image canvas(int width, int height, float scale)
{
    juce::Image image(juce::Image::ARGB, juce::roundToInt(static_cast<float>(width) * scale), juce::roundToInt(static_cast<float>(height) * scale),
                      true);
    juce::Graphics(image).fillAll(background);
    return image;
}

// How two images, or two regions of one image dx apart, differ: the
// largest channel difference and the pixels that differ by more than 2.
struct Difference
{
    int largest = 0;
    int pixelsOver2 = 0;
};

Difference difference(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area, int dx = 0)
{
    Difference d;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x + dx, y);
            const auto most = std::max({ std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                         std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha()) });
            d.largest = std::max(d.largest, most);
            d.pixelsOver2 += most > 2 ? 1 : 0;
        }
    return d;
}

struct ShapeCase
{
    const char* name;
    float scale;
    juce::Rectangle<float> first; // each next one 32 px right, a whole device pixel at every scale here
    int count;
    bool twoColours;
    std::size_t pictures;
};

TEST(TimelinePaintSprites, ShapesCopiedFromAPictureLookAsWhenDrawnStraight)
{
    const ShapeCase cases[] = {
        { "repeated at scale 1", 1.0f, { 2.3f, 3.5f, 27.5f, 14.25f }, 6, false, 1 },
        { "repeated at scale 2", 2.0f, { 2.3f, 3.5f, 27.5f, 14.25f }, 6, false, 1 },
        { "repeated at scale 1.5", 1.5f, { 2.3f, 3.7f, 27.5f, 14.25f }, 6, false, 1 },
        { "two looks in turn keep a picture each", 1.0f, { 2.3f, 3.5f, 27.5f, 14.25f }, 6, true, 2 },
        { "met once", 2.0f, { 2.3f, 3.5f, 27.5f, 14.25f }, 1, false, 0 },
        { "too large for a picture", 1.0f, { 2.3f, 3.5f, 30.0f, 2400.0f }, 3, false, 0 },
    };
    for (const auto& c : cases)
    {
        const auto height = static_cast<int>(c.first.getBottom()) + 4;
        auto straight = canvas(32 * c.count + 8, height, c.scale);
        auto copied = canvas(32 * c.count + 8, height, c.scale);
        std::size_t pictures = 0;
        {
            juce::Graphics direct(straight);
            direct.addTransform(juce::AffineTransform::scale(c.scale));
            juce::Graphics viaPictures(copied);
            viaPictures.addTransform(juce::AffineTransform::scale(c.scale));
            TimelinePaintSprites sprites(viaPictures);
            for (int k = 0; k < c.count; ++k)
            {
                const auto box = c.first.translated(32.0f * static_cast<float>(k), 0.0f);
                const auto fill = c.twoColours && k % 2 == 1 ? juce::Colour(0xFFC06767) : juce::Colour(0xB36A7A89);
                TimelineSpriteLook look;
                look.colours = fill.getARGB();
                paintShape(direct, box, fill);
                sprites.draw(look, box.toDouble(), 0.5, [&](juce::Graphics& g, juce::Rectangle<float> at) { paintShape(g, at, fill); });
            }
            pictures = sprites.pictureCount();
        }
        EXPECT_EQ(pictures, c.pictures) << c.name;
        const auto d = difference(straight, copied, straight.getBounds());
        if (c.pictures == 0)
        {
            EXPECT_EQ(d.largest, 0) << c.name;
            continue;
        }
        // The renderer itself draws a shape a few levels apart in a corner
        // pixel or two when it moves by whole pixels; a copy misplaced by a
        // pixel or in the wrong colour differs along every edge.
        EXPECT_LE(d.largest, 16) << c.name;
        EXPECT_LE(d.pixelsOver2, 8 * (c.count - 1)) << c.name;
    }
}

// A large shape mostly clear (a border and a word) is kept as its inked runs
// and copied into the canvas's bitmap; a large one that is all ink is drawn
// straight each time.
TEST(TimelinePaintSprites, LargeMostlyClearShapesAreCopiedAsTheirInkedRuns)
{
    const auto outline = [](juce::Graphics& g, juce::Rectangle<float> box) {
        g.setColour(juce::Colour(0xFF8191A0));
        g.drawRoundedRectangle(box, 6.0f, 1.0f);
        g.setColour(juce::Colours::white);
        g.setFont(10.0f);
        g.drawText("Take", box.withHeight(18.0f).reduced(6.0f, 0.0f), juce::Justification::centredLeft, false);
    };
    const auto filled = [](juce::Graphics& g, juce::Rectangle<float> box) {
        g.setColour(juce::Colour(0xB36A7A89));
        g.fillRoundedRectangle(box, 6.0f);
    };
    struct Case
    {
        const char* name;
        std::function<void(juce::Graphics&, juce::Rectangle<float>)> paint;
        std::size_t pictures;
    };
    const Case cases[] = { { "outlined", outline, 1 }, { "filled", filled, 0 } };
    for (const auto& c : cases)
        for (const auto scale : { 1.0f, 2.0f })
        {
            const auto trace = ::testing::Message() << c.name << " at scale " << scale;
            auto straight = canvas(840, 80, scale);
            auto copied = canvas(840, 80, scale);
            std::size_t pictures = 0;
            {
                juce::Graphics direct(straight);
                direct.addTransform(juce::AffineTransform::scale(scale));
                juce::Graphics viaPictures(copied);
                viaPictures.addTransform(juce::AffineTransform::scale(scale));
                TimelinePaintSprites sprites(viaPictures, &copied);
                for (int k = 0; k < 4; ++k)
                {
                    const juce::Rectangle<float> box(3.3f + 200.0f * static_cast<float>(k), 4.6f, 150.0f, 60.25f);
                    c.paint(direct, box);
                    sprites.draw({}, box.toDouble(), 0.5, c.paint, true);
                }
                pictures = sprites.pictureCount();
            }
            EXPECT_EQ(pictures, c.pictures) << trace;
            const auto d = difference(straight, copied, straight.getBounds());
            EXPECT_LE(d.largest, c.pictures == 0 ? 0 : 16) << trace;
            EXPECT_LE(d.pixelsOver2, 8 * 3) << trace;
        }
}

// Bars of 60 px (120 bpm in 4/4 at 0.03 px/ms) repeat the grid; every two
// bars hold two clips overlapping by 420 ms, the first selected on two rows
// (its trim handles stay within the two bars), so each period repeats the
// clip bodies, labels and borders, the crossfade box and, on the MIDI row,
// the stacked clips' edges. The first period is drawn straight, the others
// come from the paint's pictures; with waveforms, only the label and border
// over each audio clip's own waveform do.
TimelinePainter repeatingScene(PainterScene& scene, bool waveforms, double rowHeight)
{
    static const auto peaks = std::make_shared<const std::vector<double>>(std::vector<double> { 0.2, 0.9, 0.5, 0.7, 0.1, 0.6 });
    if (waveforms)
    {
        scene.view.callbacks.clipWaveform = [](const EditorClip&) { return peaks; };
        scene.view.callbacks.clipSourceDurationMs = [](const EditorClip& c) { return static_cast<double>(c->sourceLength.count()) / 1000.0; };
    }
    scene.width = 720.0;
    scene.height = 3.0 * rowHeight + 4.0;
    scene.in.canvasWidth = scene.width;
    scene.in.pixelsPerMs = 0.03;
    for (int period = 0; period < 6; ++period)
        for (int r = 0; r < 3; ++r)
        {
            const auto first = scene.addClip(r, period * 4000.0 + 1000.0, 1250.0, r == 2);
            scene.addClip(r, period * 4000.0 + 1830.0, 1000.0, r == 2);
            if (r != 1)
                scene.in.selectedClipIndices.push_back(first);
        }
    auto inputs = scene.painter().inputs();
    inputs.rowHeight = rowHeight;
    inputs.rowTops.clear();
    inputs.visibleRowLayouts.clear();
    for (int r = 0; r < 3; ++r)
    {
        inputs.rowTops.push_back(r * rowHeight);
        inputs.visibleRowLayouts.push_back({ r, r * rowHeight, rowHeight });
    }
    return TimelinePainter(std::move(inputs));
}

TEST(TimelinePaintSprites, RepeatedClipsCrossfadesAndStackEdgesLookLikeTheFirstOfThem)
{
    for (const bool waveforms : { false, true })
        for (const auto rowHeight : { 13.5, 40.25 })
            for (const int scale : { 1, 2 })
            {
                PainterScene scene(3);
                const auto painter = repeatingScene(scene, waveforms, rowHeight);
                juce::Image image(juce::Image::ARGB, 720 * scale, static_cast<int>(scene.height) * scale, true);
                {
                    juce::Graphics g(image);
                    g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
                    painter.paint(g, { 0.0f, 0.0f, 720.0f, static_cast<float>(scene.height) });
                }
                const juce::Rectangle<int> first(0, 0, 120 * scale, image.getHeight());
                for (int period = 1; period < 6; ++period)
                {
                    const auto d = difference(image, image, first, period * 120 * scale);
                    EXPECT_LE(d.largest, 16) << "waveforms " << waveforms << ", row height " << rowHeight << ", scale " << scale << ", period " << period;
                    EXPECT_LE(d.pixelsOver2, 8) << "waveforms " << waveforms << ", row height " << rowHeight << ", scale " << scale << ", period " << period;
                }
            }
}

// Copies written straight into the canvas's bitmap are the renderer's own
// blend; where they cannot be (a whole scale is needed), the renderer copies.
// The canvas, which keeps its own bitmap, shows the same picture.
TEST(TimelinePaintSprites, CopiesIntoTheCanvasBitmapAreThePixelsTheRendererCopies)
{
    for (const bool waveforms : { false, true })
        for (const auto scale : { 1.0f, 2.0f, 1.5f })
        {
            PainterScene scene(3);
            const auto painter = std::make_shared<const TimelinePainter>(repeatingScene(scene, waveforms, 13.5));
            const auto size = juce::Rectangle<float>(0.0f, 0.0f, 720.0f, static_cast<float>(scene.height));
            const auto device = (size * scale).getSmallestIntegerContainer();
            const auto paintInto = [&](juce::Image& image, bool handOver) {
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(scale));
                painter->paint(g, size, handOver ? &image : nullptr);
            };
            juce::Image renderer(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
            juce::Image direct(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
            paintInto(renderer, false);
            paintInto(direct, true);
            const auto trace = ::testing::Message() << "waveforms " << waveforms << ", scale " << scale;
            EXPECT_EQ(difference(renderer, direct, renderer.getBounds()).largest, 0) << trace;

            TimelineCanvas canvas;
            canvas.setBounds(size.toNearestInt());
            canvas.setPainter(painter);
            juce::Image shown(juce::Image::ARGB, device.getWidth(), device.getHeight(), true);
            for (int exposure = 0; exposure < 2; ++exposure)
            {
                juce::Graphics g(shown);
                g.addTransform(juce::AffineTransform::scale(scale));
                canvas.paintEntireComponent(g, false);
            }
            EXPECT_EQ(canvas.paintCount(), 1) << trace; // the second exposure copies the kept picture
            shown.clear(shown.getBounds());
            {
                juce::Graphics g(shown);
                g.addTransform(juce::AffineTransform::scale(scale));
                canvas.paintEntireComponent(g, false);
            }
            EXPECT_EQ(difference(renderer, shown, renderer.getBounds()).largest, 0) << trace;
        }
}

// Colour columns blended straight into a bitmap are the renderer's fills of
// the same one-pixel-wide rectangles, to the bit: opaque, translucent and
// nearly clear colours over translucent pixels; columns side by side, with
// gaps (a device scale of 2), of unequal heights, cut by the clip, at the
// right edge of a bitmap whose width is no multiple of four, and outside it.
TEST(TimelinePaintSprites, ColumnsBlendedIntoABitmapAreTheRenderersFills)
{
    constexpr int width = 23, height = 12;
    const auto every = [](int from, int to, int step) {
        std::vector<DeviceColumn> columns;
        for (int x = from; x < to; x += step)
            columns.push_back({ x, (x * 3) % 5, height - (x * 7) % 4 });
        return columns;
    };
    struct Case
    {
        const char* name;
        std::vector<DeviceColumn> columns;
        juce::Rectangle<int> within;
    };
    const Case cases[] = {
        { "a run of unequal heights", every(0, width, 1), { width, height } },
        { "every other pixel", every(1, width, 2), { width, height } },
        { "cut by the clip", every(0, width, 1), { 3, 2, 15, 7 } },
        { "at the right edge", { { 19, 0, 12 }, { 21, 4, 9 }, { 22, 1, 11 } }, { width, height } },
        { "one column", { { 5, 3, 4 } }, { width, height } },
        { "partly outside the bitmap", { { -2, 0, 12 }, { 0, -3, 20 }, { 22, -1, 13 }, { 23, 0, 12 }, { 30, 0, 12 } }, { -4, -4, 40, 40 } },
    };
    for (const auto colour : { juce::Colour(0xFFF4F7FA), juce::Colour(0xC7F4F7FA), juce::Colour(0x01FFFFFF), juce::Colour(0x80102030) })
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " in " + colour.toDisplayString(true).toStdString());
            auto expected = translucentPixels(width, height);
            auto actual = expected.createCopy();
            {
                juce::Graphics g(expected);
                g.reduceClipRegion(c.within);
                g.setColour(colour);
                for (const auto& column : c.columns)
                    if (column.bottom > column.top)
                        g.fillRect(juce::Rectangle<int>(column.x, column.top, 1, column.bottom - column.top).toFloat());
            }
            {
                const juce::Image::BitmapData pixels(actual, juce::Image::BitmapData::readWrite);
                ASSERT_TRUE(blendColourColumns(pixels, c.within, colour.getPixelARGB(), c.columns.data(), c.columns.size()));
            }
            const juce::Image::BitmapData a(expected, juce::Image::BitmapData::readOnly), b(actual, juce::Image::BitmapData::readOnly);
            int differing = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    differing += reinterpret_cast<const juce::PixelARGB*>(a.getPixelPointer(x, y))->getNativeARGB()
                            != reinterpret_cast<const juce::PixelARGB*>(b.getPixelPointer(x, y))->getNativeARGB()
                        ? 1
                        : 0;
            EXPECT_EQ(differing, 0);
        }
}

// Under a cut, the whole columns blend as without one and the side's
// part-covered column as the renderer blends a pixel its edge covers in
// part (src × level / 256); columns outside the cut keep their pixels. The
// part-covered column on either side, at the lowest, a middle and the
// highest part levels, for an opaque and a translucent colour.
TEST(TimelinePaintSprites, ColumnsUnderACutBlendItsPartCoveredColumnAtItsLevel)
{
    constexpr int width = 9, height = 5;
    std::vector<DeviceColumn> columns;
    for (int x = 0; x < width; ++x)
        columns.push_back({ x, 0, height });
    struct Case
    {
        const char* name;
        int from, to, partial;
    };
    const Case cases[] = { { "left of the whole columns", 3, 7, 2 }, { "right of them", 1, 5, 5 } };
    for (const auto colour : { juce::Colour(0xFFF4F7FA), juce::Colour(0xC7F4F7FA) })
        for (const auto& c : cases)
            for (const int level : { 1, 77, 128, 254 })
            {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(level) + " in " + colour.toDisplayString(true).toStdString());
                auto actual = translucentPixels(width, height);
                auto expected = actual.createCopy();
                {
                    const juce::Image::BitmapData pixels(expected, juce::Image::BitmapData::readWrite);
                    for (int y = 0; y < height; ++y)
                        for (int x = 0; x < width; ++x)
                        {
                            auto* p = reinterpret_cast<juce::PixelARGB*>(pixels.getPixelPointer(x, y));
                            if (x >= c.from && x < c.to)
                                p->blend(colour.getPixelARGB());
                            else if (x == c.partial)
                                p->blend(colour.getPixelARGB(), static_cast<juce::uint32>(level));
                        }
                }
                DeviceColumnCut cut;
                cut.from = c.from;
                cut.to = c.to;
                cut.partial = c.partial;
                cut.level = level;
                {
                    const juce::Image::BitmapData pixels(actual, juce::Image::BitmapData::readWrite);
                    ASSERT_TRUE(blendColourColumnsUnderCut(pixels, { width, height }, colour.getPixelARGB(), columns.data(), columns.size(), cut));
                }
                const juce::Image::BitmapData a(expected, juce::Image::BitmapData::readOnly), b(actual, juce::Image::BitmapData::readOnly);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        EXPECT_EQ(reinterpret_cast<const juce::PixelARGB*>(b.getPixelPointer(x, y))->getNativeARGB(),
                                  reinterpret_cast<const juce::PixelARGB*>(a.getPixelPointer(x, y))->getNativeARGB())
                            << "at " << x << ", " << y;
            }
}

// Rectangles filled straight into the bitmap are the renderer's fills, to
// the bit: whole and subpixel edges, a grid line's width at every place
// within a pixel, within one pixel each way, cut by the clip on every side,
// opaque and translucent, at device scales 1 and 2.
TEST(TimelinePaintSprites, RectanglesFilledIntoABitmapAreTheRenderersFills)
{
    constexpr int width = 40, height = 30;
    struct Case
    {
        const char* name;
        juce::Rectangle<float> area;
        juce::Rectangle<int> clip;
    };
    const juce::Rectangle<int> all(width, height);
    std::vector<Case> cases = {
        { "whole pixels", { 3.0f, 4.0f, 20.0f, 10.0f }, all },
        { "subpixel edges", { 3.3f, 4.61f, 20.27f, 10.55f }, all },
        { "within one pixel each way", { 7.2f, 9.1f, 0.5f, 0.7f }, all },
        { "one pixel wide", { 7.0f, 2.3f, 1.0f, 20.4f }, all },
        { "one row high", { 2.6f, 5.0f, 30.2f, 1.0f }, all },
        { "cut by the clip on every side", { 1.4f, 1.7f, 37.3f, 26.2f }, { 5, 6, 20, 11 } },
        { "outside the clip", { 1.4f, 1.7f, 3.0f, 3.0f }, { 10, 10, 5, 5 } },
    };
    for (const auto lineWidth : { 1.0f, 1.1f })
        for (int i = 0; i < 8; ++i)
        {
            const auto x = 10.0f + static_cast<float>(i) * 0.125f - lineWidth / 2.0f;
            cases.push_back({ "a grid line", { x, 3.0f, lineWidth, 24.0f }, all });
            cases.push_back({ "a grid line at the clip's edge", { x, 3.0f, lineWidth, 24.0f }, { 10, 5, 20, 20 } });
        }
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto colour : { juce::Colour(0xFF313131), juce::Colours::white.withAlpha(0.06f), juce::Colour(0x4DF4F4F4) })
            for (const auto& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + " in " + colour.toDisplayString(true).toStdString());
                auto expected = canvas(width, height, scale);
                auto actual = expected.createCopy();
                for (auto* image : { &expected, &actual })
                {
                    juce::Graphics g(*image);
                    g.addTransform(juce::AffineTransform::scale(scale));
                    g.reduceClipRegion(c.clip);
                    g.setColour(colour);
                    if (image == &expected)
                        g.fillRect(c.area);
                    else
                        ASSERT_TRUE(fillRectIntoBitmap(g, image, c.area, colour));
                }
                EXPECT_EQ(difference(expected, actual, expected.getBounds()).largest, 0);
            }
}

// A clip frame filled with its straight rows straight into the bitmap is
// the renderer's fill of the same outline, to the bit: at subpixel places
// and sizes, with square sides, narrower than its corners, cut by the clip
// (at the clip's right edge the renderer keeps the last edge inside it),
// opaque and translucent, at device scales 1 and 2. Too low for straight
// rows, it is left to the renderer.
TEST(TimelinePaintSprites, FramesFilledIntoABitmapAreTheRenderersFills)
{
    constexpr int width = 90, height = 60;
    struct Case
    {
        const char* name;
        juce::Rectangle<float> frame;
        bool squareLeft, squareRight;
        juce::Rectangle<int> clip;
    };
    const juce::Rectangle<int> all(width, height);
    const Case cases[] = {
        { "whole pixels", { 10.0f, 5.0f, 40.0f, 30.0f }, false, false, all },
        { "subpixel place and size", { 10.37f, 5.61f, 40.29f, 30.13f }, false, false, all },
        { "square left", { 0.0f, 4.25f, 33.7f, 41.5f }, true, false, all },
        { "square right", { 51.13f, 4.0f, 38.87f, 41.0f }, false, true, all },
        { "square both", { 0.0f, 2.5f, 90.0f, 50.0f }, true, true, all },
        { "narrower than its corners", { 20.4f, 8.3f, 7.1f, 30.0f }, false, false, all },
        { "within one pixel", { 20.4f, 8.3f, 0.3f, 30.0f }, false, false, all },
        { "cut by the clip", { 4.6f, 3.2f, 70.3f, 50.9f }, false, false, { 10, 9, 50, 30 } },
        { "at the clip's right edge", { 40.3f, 3.2f, 30.7f, 50.0f }, false, true, { 0, 0, 71, 60 } },
    };
    for (const auto scale : { 1.0f, 2.0f })
        for (const auto colour : { juce::Colour(0xFF6A7A89), juce::Colour(0xB35A8FD0) })
            for (const auto& c : cases)
            {
                SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale) + " in " + colour.toDisplayString(true).toStdString());
                auto expected = canvas(width, height, scale);
                auto actual = expected.createCopy();
                const auto outline = TimelinePainter::framePath(c.frame, c.squareLeft, c.squareRight);
                const auto drawInto = [&](juce::Image& image, bool direct) {
                    juce::Graphics g(image);
                    g.addTransform(juce::AffineTransform::scale(scale));
                    g.reduceClipRegion(c.clip);
                    if (direct)
                        return fillFrameIntoBitmap(g, &image, outline, c.frame, c.squareLeft, c.squareRight, TimelinePainter::frameRadius, colour);
                    g.setColour(colour);
                    g.fillPath(outline);
                    return true;
                };
                drawInto(expected, false);
                ASSERT_TRUE(drawInto(actual, true));
                EXPECT_EQ(difference(expected, actual, expected.getBounds()).largest, 0);
            }
    auto image = canvas(width, height, 1.0f);
    juce::Graphics g(image);
    const juce::Rectangle<float> low(10.0f, 10.0f, 40.0f, 11.5f);
    EXPECT_FALSE(fillFrameIntoBitmap(g, &image, TimelinePainter::framePath(low, false, false), low, false, false, TimelinePainter::frameRadius,
                                     juce::Colours::white));
    EXPECT_EQ(difference(image, canvas(width, height, 1.0f), image.getBounds()).largest, 0);
}

// A view that scrolls by whole device pixels meets each clip's label and
// border again at its place within a pixel: kept across paints, they are
// copied from the second paint on and look as when drawn straight. Shapes
// not met for a few paints go, and a new device scale starts again.
TEST(TimelinePaintSprites, AScrolledViewCopiesWhatItsEarlierPaintsKept)
{
    static const auto peaks = std::make_shared<const std::vector<double>>(std::vector<double> { 0.2, 0.9, 0.5, 0.7, 0.1, 0.6 });
    PainterScene scene(3);
    scene.view.callbacks.clipWaveform = [](const EditorClip&) { return peaks; };
    scene.view.callbacks.clipSourceDurationMs = [](const EditorClip& c) { return static_cast<double>(c->sourceLength.count()) / 1000.0; };
    scene.width = 720.0;
    scene.in.canvasWidth = scene.width;
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 8; ++k)
        {
            // Long clips (large pictures kept as runs) and short ones, each with its own label.
            const auto i = scene.addClip(r, k * 2000.0 + r * 37.3, k % 2 == 0 ? 1500.0 : 500.0);
            scene.clip(i).label = "Take " + std::to_string(r) + "." + std::to_string(k);
        }
    const auto size = juce::Rectangle<float>(0.0f, 0.0f, 720.0f, static_cast<float>(scene.height));
    TimelineSpriteStore store;
    for (const int scale : { 1, 2 })
    {
        const auto paintAt = [&](double scrollMs, TimelineSpriteStore* kept) {
            scene.in.scrollMs = scrollMs;
            auto inputs = scene.painter().inputs();
            inputs.spriteStore = kept;
            const TimelinePainter painter(std::move(inputs));
            juce::Image image(juce::Image::ARGB, 720 * scale, static_cast<int>(scene.height) * scale, true);
            juce::Graphics g(image);
            g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
            painter.paint(g, size, &image);
            return image;
        };
        for (int frame = 0; frame < 5; ++frame)
        {
            const auto trace = ::testing::Message() << "scale " << scale << ", frame " << frame;
            const auto scrollMs = 240.0 * frame; // 24 px
            const auto kept = paintAt(scrollMs, &store);
            // Each label is met once a paint: nothing is pictured until the second.
            if (frame == 0)
                EXPECT_EQ(store.pictureCount(), 0u) << trace;
            else
                EXPECT_GE(store.pictureCount(), 6u) << trace;
            const auto d = difference(paintAt(scrollMs, nullptr), kept, kept.getBounds());
            EXPECT_LE(d.largest, 16) << trace;
            EXPECT_LE(d.pixelsOver2, 8) << trace;
        }
        for (int away = 0; away < 3; ++away)
            paintAt(1.0e6, &store);
        EXPECT_EQ(store.pictureCount(), 0u) << "scale " << scale;
        EXPECT_EQ(store.pixelCount(), 0) << "scale " << scale;
        paintAt(0.0, &store);
        paintAt(0.0, &store);
        EXPECT_GT(store.pictureCount(), 0u) << "scale " << scale; // ready for the next scale
    }
}

} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{
// A trim handle as it looks drawn on its own: its shadow, its fill and its grips.
void paintHandleStraight(juce::Graphics& g, juce::Rectangle<float> handle, float gripsAt, juce::Colour colour)
{
    juce::Path shape;
    shape.addRoundedRectangle(handle, 6.0f);
    juce::DropShadow(juce::Colours::black.withAlpha(0.16f), 6, { 0, 1 }).drawForPath(g, shape);
    g.setColour(colour);
    g.fillPath(shape);
    g.setColour(juce::Colours::white.withAlpha(0.62f));
    for (const auto dy : { -6.0f, 0.0f, 6.0f })
        g.drawLine(handle.getX() + 4.0f, gripsAt + dy, handle.getX() + 10.0f, gripsAt + dy, 1.5f);
}

// Selected clips 150 px apart, on whole and on fractional pixels, in two
// colours of the stretch tool; the first one's left handle has its shadow
// cut by the canvas. Handles met again are copied from pictures (kept
// across paints) and look as when each is drawn on its own, at both edges
// of every clip and at whole and fractional device scales.
TEST(TimelinePaintSprites, TrimHandlesCopiedFromPicturesLookAsWhenDrawnOnTheirOwn)
{
    PainterScene scene(3);
    scene.width = 720.0;
    scene.in.canvasWidth = scene.width;
    scene.in.stretchToolActive = true;
    struct Placed
    {
        int clip;
        juce::Colour colour;
    };
    std::vector<Placed> handles;
    for (int k = 0; k < 4; ++k)
    {
        handles.push_back({ scene.addClip(0, 300.0 + 1500.0 * k, 800.0), juce::Colour(0xFF65707C) });
        const auto fractional = scene.addClip(1, 337.3 + 1500.0 * k, 813.7);
        scene.clip(fractional).stretchToProjectTempo = true;
        scene.clip(fractional).tempoStretchPreservePitch = true;
        handles.push_back({ fractional, juce::Colour(0xFF2AAE9F) });
    }
    const auto frameOf = [&](int clip) {
        const auto& c = scene.clip(clip);
        const auto left = c.offset * 1000.0 * 0.1, width = static_cast<double>(c.sourceLength.count()) / 1000.0 * 0.1;
        return juce::Rectangle<double>(left, PainterScene::rowTop(c.rowIndex) + 2.0, width,
                                       widgets::EditorTimelineStyle::clipHeight(102.0f))
            .toFloat();
    };
    const auto size = juce::Rectangle<float>(0.0f, 0.0f, 720.0f, static_cast<float>(scene.height));
    const auto paint = [&](int scale100, bool selected, bool intoBitmap, TimelineSpriteStore* kept) {
        const auto scale = static_cast<float>(scale100) / 100.0f;
        auto inputs = scene.painter().inputs();
        inputs.spriteStore = kept;
        inputs.devicePixelRatio = scale;
        if (selected)
            for (const auto& h : handles)
                inputs.selectedClipIndices.push_back(h.clip);
        const TimelinePainter painter(std::move(inputs));
        juce::Image image(juce::Image::ARGB, juce::roundToInt(720.0f * scale), juce::roundToInt(static_cast<float>(scene.height) * scale), true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        painter.paint(g, size, intoBitmap ? &image : nullptr);
        return image;
    };
    for (const int scale100 : { 100, 200, 150 })
        for (const bool intoBitmap : { true, false })
        {
            const auto scale = static_cast<float>(scale100) / 100.0f;
            // Unselected clips look otherwise, so only around the handles is
            // compared: up to 6 px beside them, short of their clips' borders.
            auto expected = paint(scale100, false, intoBitmap, nullptr);
            std::vector<juce::Rectangle<int>> around;
            {
                juce::Graphics g(expected);
                g.addTransform(juce::AffineTransform::scale(scale));
                for (const auto& h : handles)
                {
                    const auto frame = frameOf(h.clip);
                    for (const auto x : { frame.getX() - 22.0f, frame.getRight() + 8.0f })
                    {
                        const juce::Rectangle<float> handle(x, frame.getY() + 5.0f, 14.0f, frame.getHeight() - 10.0f);
                        paintHandleStraight(g, handle, frame.getCentreY(), h.colour);
                        around.push_back((handle.expanded(6.0f, 9.0f) * scale).getSmallestIntegerContainer().getIntersection(expected.getBounds()));
                    }
                }
            }
            TimelineSpriteStore store;
            for (int frame = 0; frame < 2; ++frame)
            {
                const auto trace = ::testing::Message() << "scale " << scale << (intoBitmap ? ", into the bitmap" : ", through the renderer")
                                                        << ", paint " << frame;
                const auto shown = paint(scale100, true, intoBitmap, &store);
                int largest = 0;
                for (const auto& area : around)
                    largest = std::max(largest, difference(expected, shown, area).largest);
                // A copy differs only by the rounding of blending its parts
                // into the picture first; where the scale is not whole, each
                // is drawn on its own.
                EXPECT_LE(largest, scale100 % 100 == 0 ? 2 : 0) << trace;
            }
        }

    // Clips cut by the canvas's left edge are drawn without pictures, so the
    // only pictures held are their right handles', alike on every row.
    PainterScene cut(3);
    for (int r = 0; r < 3; ++r)
        cut.in.selectedClipIndices.push_back(cut.addClip(r, -500.0, 1500.0));
    for (const int scale : { 1, 2 })
    {
        TimelineSpriteStore store;
        auto inputs = cut.painter().inputs();
        inputs.spriteStore = &store;
        const TimelinePainter painter(std::move(inputs));
        juce::Image image(juce::Image::ARGB, 400 * scale, 340 * scale, true);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
        painter.paint(g, { 0.0f, 0.0f, 400.0f, 340.0f }, &image);
        EXPECT_EQ(store.pictureCount(), 1u) << "scale " << scale;
    }
}
} // namespace
} // namespace tramelo

namespace tramelo
{
namespace
{
// A handle whose look changes (the stretch tool taken up, a clip's pitch
// switch, rows so low that the grips leave the handle) is not copied from
// the picture its old look left in the store.
TEST(TimelinePaintSprites, AHandleThatChangesItsLookIsNotCopiedFromItsOldPicture)
{
    struct Look
    {
        bool stretchTool, follows, preservesPitch;
        double rowHeight = 102.0;
    };
    struct Case
    {
        const char* name;
        Look before, after;
    };
    const Case cases[] = {
        { "stretch tool taken up", { false, false, false }, { true, false, false } },
        { "pitch switch turned", { true, true, true }, { true, true, false } },
        // Clips 8 and 9 px high: handles 1 px high both, the grips half a px apart.
        { "low rows made lower", { false, false, false, 17.0 }, { false, false, false, 18.0 } },
    };
    for (const auto& c : cases)
        for (const int scale : { 1, 2 })
        {
            PainterScene scene(2);
            const auto clip = scene.addClip(0, 1000.0, 1500.0);
            const auto paint = [&](const Look& look, TimelineSpriteStore& store) {
                scene.in.stretchToolActive = look.stretchTool;
                scene.clip(clip).stretchToProjectTempo = look.follows;
                scene.clip(clip).tempoStretchPreservePitch = look.preservesPitch;
                scene.in.rowHeight = look.rowHeight;
                auto inputs = scene.painter().inputs();
                inputs.spriteStore = &store;
                inputs.devicePixelRatio = static_cast<float>(scale);
                inputs.selectedClipIndices = { clip };
                const TimelinePainter painter(std::move(inputs));
                auto image = canvas(400, 340, static_cast<float>(scale));
                juce::Graphics g(image);
                g.addTransform(juce::AffineTransform::scale(static_cast<float>(scale)));
                painter.paint(g, { 0.0f, 0.0f, 400.0f, 340.0f }, &image);
                return image;
            };
            TimelineSpriteStore kept, fresh;
            paint(c.before, kept);
            paint(c.before, kept);
            paint(c.after, kept);
            paint(c.after, fresh);
            const auto shown = paint(c.after, kept);
            const auto expected = paint(c.after, fresh);
            EXPECT_EQ(difference(expected, shown, expected.getBounds()).largest, 0) << c.name << ", scale " << scale;
        }
}
} // namespace
} // namespace tramelo
