#include "app/widgets/meters/level_meters.h"
#include "app/widgets/meters/technical_level.h"
#include "app/helpers/timeline/dbfs_meter_visuals.h"
#include "app/ui/typeface_setup.h"

#include "tests/app/widgets/golden_image.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"
#include "tests/support/repaint_recorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tramelo::testing
{
namespace
{

using Frame = std::shared_ptr<const MeterFrame>;

Frame frameOf(double peakL, double peakR, double rmsL, double rmsR)
{
    auto f = std::make_shared<MeterFrame>();
    f->levels = { peakL, peakR, rmsL, rmsR };
    return f;
}

double amp(double dbfs)
{
    return std::pow(10.0, dbfs / 20.0);
}

struct FrameCase
{
    const char* name;
    Frame frame;
};

std::vector<FrameCase> frameCases()
{
    return {
        { "zero", std::make_shared<const MeterFrame>() },
        { "rms_equals_peak", frameOf(0.5, 0.25, 0.5, 0.25) },
        { "minus6_minus3", frameOf(amp(-3), amp(-3), amp(-6), amp(-6)) },
        { "full_scale_peak", frameOf(1.0, 1.0, amp(-12), amp(-18)) },
    };
}

class LevelMetersTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        ui::TypefaceSetup::install();
    }
};

// Renders a view over the editor's dark panel colour: a view with see-through
// parts would otherwise come out of the PNG round trip a few levels off.
struct Panel : juce::Component
{
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF16181D)); }
};

juce::Image onPanel(juce::Component& view, int width, int height)
{
    Panel panel;
    panel.addAndMakeVisible(view);
    view.setBounds(0, 0, width, height);
    auto image = renderOffscreen(panel, width, height);
    panel.removeChildComponent(&view);
    return image;
}

TEST_F(LevelMetersTest, MetersMatchTheirGoldens)
{
    for (const auto& c : frameCases())
    {
        SCOPED_TRACE(c.name);
        TrackGainStagingDbMeter staging(c.frame);
        auto problem = compareWithGolden(onPanel(staging, 220, 34), juce::String("editor/gain_staging_") + c.name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
        MiniStereoMeterHorizontal mini(c.frame);
        problem = compareWithGolden(onPanel(mini, 120, 9), juce::String("editor/mini_meter_") + c.name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
    const std::pair<const char*, double> readouts[] = { { "silent", -INFINITY }, { "minus12", -12.345 },
                                                        { "clipped", 0.0 } };
    for (const auto& [name, db] : readouts)
    {
        HeaderDbfsReadoutPro readout(technicalLevelLabel(db), technicalLevelColor(db));
        const auto problem = compareWithGolden(onPanel(readout, 72, 30), juce::String("editor/header_readout_") + name);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
}

TEST_F(LevelMetersTest, APeakLineMarksQuietPeaksTooAndStaysInsideForFullScale)
{
    const int width = 120;
    const auto brightAt = [](const juce::Image& image, int x) {
        return image.getPixelAt(x, 2).getBrightness() > 0.85f;
    };
    MiniStereoMeterHorizontal full(frameOf(1.0, 1.0, 0.0, 0.0));
    const auto fullImage = renderOffscreen(full, width, 9);
    EXPECT_TRUE(brightAt(fullImage, width - 1)) << "the line is kept inside the meter";

    // -20 dBFS, well below mid-scale, still shows where its peak was.
    MiniStereoMeterHorizontal low(frameOf(amp(-20), amp(-20), 0.0, 0.0));
    const auto lowImage = renderOffscreen(low, width, 9);
    const int at = static_cast<int>(DbfsMeterVisuals::ampToUnit(amp(-20)) * width);
    // The line covers a pixel only in part there: brighter than the pale stretch it ends, not white.
    const auto brightness = [&lowImage](int x) { return lowImage.getPixelAt(x, 2).getBrightness(); };
    EXPECT_GT(std::max(brightness(at), brightness(at + 1)), brightness(at - 3) + 0.2f) << at;

    // Silence has none.
    MiniStereoMeterHorizontal silent(frameOf(0.0, 0.0, 0.0, 0.0));
    const auto silentImage = renderOffscreen(silent, width, 9);
    for (int x = 0; x < width; ++x)
        EXPECT_FALSE(brightAt(silentImage, x)) << x;
}

TEST_F(LevelMetersTest, RepaintsOnlyForAnotherFrameObject)
{
    auto frame = frameOf(0.5, 0.5, 0.2, 0.2);
    MiniStereoMeterHorizontal mini(frame);
    mini.setFrame(frameOf(0.5, 0.5, 0.2, 0.2));
    EXPECT_NE(mini.frame(), frame) << "an equal frame of another identity is taken";
    const auto held = mini.frame();
    mini.setFrame(held);
    mini.setFrame(nullptr);
    EXPECT_EQ(mini.frame(), held);
    EXPECT_THROW(MiniStereoMeterHorizontal(nullptr), std::invalid_argument);
}

// A new frame repaints only the lanes' stretches that moved, and redrawing
// just that area over the old picture gives the new frame's picture.
TEST_F(LevelMetersTest, ANewFrameRepaintsOnlyWhatMovedAndDrawsTheSamePicture)
{
    struct Case
    {
        const char* name;
        Frame before, after;
        bool rightLaneMoves;
    };
    const Case cases[] = {
        { "left rms rises", frameOf(0.5, 0.5, 0.2, 0.2), frameOf(0.5, 0.5, 0.3, 0.2), false },
        { "left peak line falls below mid-scale", frameOf(0.9, 0.5, 0.1, 0.1), frameOf(0.05, 0.5, 0.1, 0.1), false },
        { "full scale to silence", frameOf(1.0, 1.0, amp(-12), amp(-18)), std::make_shared<const MeterFrame>(), true },
        { "silence to full scale", std::make_shared<const MeterFrame>(), frameOf(1.0, 1.0, 1.0, 1.0), true },
        { "the same levels", frameOf(0.5, 0.25, 0.5, 0.25), frameOf(0.5, 0.25, 0.5, 0.25), false },
    };
    const auto check = [](FrameMeter& meter, const Case& c, int width, int height) {
        Panel panel;
        panel.setVisible(true);
        panel.addAndMakeVisible(meter);
        meter.setBounds(0, 0, width, height);
        auto image = renderOffscreen(panel, width, height);
        auto& recorder = RepaintRecorder::attach(panel);
        meter.setFrame(c.after);
        const auto area = recorder.take();
        const auto expected = meter.areaChangedBetween(*c.before, *c.after);
        auto beyond = area;
        beyond.subtract(expected);
        auto missing = expected;
        missing.subtract(area);
        EXPECT_TRUE(beyond.isEmpty() && missing.isEmpty()) << "the repaint is the changed area";
        if (c.before->levels == c.after->levels)
            EXPECT_TRUE(area.isEmpty());
        else if (! c.rightLaneMoves)
            EXPECT_LT(area.getBounds().getWidth() * area.getBounds().getHeight(), width * height);
        EXPECT_EQ(area.intersects(juce::Rectangle<int>(0, height / 2 + 1, width, height)), c.rightLaneMoves);
        RepaintRecorder::paintArea(panel, image, area);
        // The renderer's coverage at a clip's edge can be one level off.
        EXPECT_EQ(countDifferentPixels(image, renderOffscreen(panel, width, height), 1), 0);
        panel.removeChildComponent(&meter);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackGainStagingDbMeter staging(c.before);
        check(staging, c, 220, 34);
        MiniStereoMeterHorizontal mini(c.before);
        check(mini, c, 120, 9);
    }
}

// A meter keeps its picture and rewrites only the pixels of what moved:
// after any run of frames it shows exactly what the renderer draws for the
// last frame on a meter shown afresh, lane edges between pixels included, for
// an opaque meter and a see-through one, and on a scaled display it draws its
// levels at that display's resolution.
TEST_F(LevelMetersTest, AMeterTakenThroughFramesDrawsWhatTheRendererDraws)
{
    struct Case
    {
        const char* name;
        std::vector<Frame> frames;
    };
    std::vector<Frame> wandering;
    for (int i = 0; i < 12; ++i)
    {
        const double level = 0.45 + 0.4 * std::sin(i * 0.7);
        wandering.push_back(frameOf(level, level * 0.9, level * 0.6, level * 0.5));
    }
    const Case cases[] = {
        { "levels wandering", wandering },
        { "silence, full scale, silence",
          { std::make_shared<const MeterFrame>(), frameOf(1.0, 1.0, 1.0, 1.0), std::make_shared<const MeterFrame>() } },
        { "peak line across mid-scale",
          { frameOf(0.9, 0.2, 0.1, 0.1), frameOf(0.05, 0.95, 0.01, 0.3), frameOf(0.6, 0.6, 0.6, 0.6) } },
    };
    const auto onPanelAt = [](juce::Component& view, int width, int height, float scale) {
        Panel panel;
        panel.addAndMakeVisible(view);
        view.setBounds(0, 0, width, height);
        auto image = renderOffscreen(panel, width, height, scale);
        panel.removeChildComponent(&view);
        return image;
    };
    const auto check = [&](FrameMeter& taken, FrameMeter& afresh, const Case& c, int width, int height, float scale) {
        for (std::size_t i = 1; i < c.frames.size(); ++i)
        {
            taken.setFrame(c.frames[i]);
            // Now and then two frames come between paints.
            if (i % 3 != 1)
                onPanelAt(taken, width, height, scale);
        }
        // The static layer scales up from an image; its outer pixel ring
        // blends with what lies outside it.
        const auto inside = juce::Rectangle<int>(0, 0, width, height) * scale;
        const auto ring = scale > 1.0f ? juce::roundToInt(scale) : 0;
        const auto cut = [&](const juce::Image& image) { return image.getClippedImage(inside.reduced(ring)); };
        EXPECT_EQ(countDifferentPixels(cut(onPanelAt(taken, width, height, scale)),
                                       cut(onPanelAt(afresh, width, height, scale)), 0),
                  0);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Heights whose lanes end between pixels, and ones whose lanes do not.
        for (const auto& [width, height] : { std::pair { 120, 9 }, std::pair { 120, 8 }, std::pair { 83, 7 },
                                             std::pair { 97, 12 } })
            for (const float scale : { 1.0f, 2.0f })
            {
                SCOPED_TRACE(juce::String(width) + "x" + juce::String(height) + " at " + juce::String(scale));
                MiniStereoMeterHorizontal mini(c.frames.front()), freshMini(c.frames.back());
                check(mini, freshMini, c, width, height, scale);
                SCOPED_TRACE("see-through");
                TrackGainStagingDbMeter staging(c.frames.front()), freshStaging(c.frames.back());
                check(staging, freshStaging, c, width * 2, height * 3, scale);
            }
    }
}

// An RGB bitmap with each pixel in 4 bytes, as an X window's is.
class WideRgbPixels : public juce::ImagePixelData
{
public:
    WideRgbPixels(int w, int h) : ImagePixelData(juce::Image::RGB, w, h), pixels(static_cast<std::size_t>(w * h * 4)) {}

    std::unique_ptr<juce::LowLevelGraphicsContext> createLowLevelContext() override
    {
        sendDataChangeMessage();
        return std::make_unique<juce::LowLevelGraphicsSoftwareRenderer>(juce::Image(this));
    }
    void initialiseBitmapData(juce::Image::BitmapData& bitmap, int x, int y, juce::Image::BitmapData::ReadWriteMode mode) override
    {
        const auto offset = static_cast<std::size_t>((y * width + x) * 4);
        bitmap.data = pixels.data() + offset;
        bitmap.size = pixels.size() - offset;
        bitmap.pixelFormat = pixelFormat;
        bitmap.lineStride = width * 4;
        bitmap.pixelStride = 4;
        if (mode != juce::Image::BitmapData::readOnly)
            sendDataChangeMessage();
    }
    juce::ImagePixelData::Ptr clone() override
    {
        auto* copy = new WideRgbPixels(width, height);
        copy->pixels = pixels;
        return *copy;
    }
    std::unique_ptr<juce::ImageType> createType() const override { return std::make_unique<juce::SoftwareImageType>(); }

private:
    std::vector<juce::uint8> pixels;
};

// A meter goes straight into the bitmap a window paints into, one rectangle
// of the window's clip list after the other: what it writes is what the
// renderer's blit of the meter's picture writes under that clip, for an
// opaque meter and a see-through one, into ARGB and RGB bitmaps (a window's
// 4-byte RGB too), at an offset inside its parent, and under a faded parent.
TEST_F(LevelMetersTest, AMeterDrawnUnderAClipListWritesWhatTheRendererBlits)
{
    constexpr int width = 150, height = 40;
    const auto meterBounds = juce::Rectangle<int>(5, 4, 130, 30);
    // A parent that paints nothing: the bitmap's own pattern lies under the meter.
    juce::Component parent;
    parent.setBounds(0, 0, width, height);
    parent.setVisible(true);
    // RGB with 4 bytes a pixel stands as UnknownFormat here.
    const auto patterned = [&](juce::Image::PixelFormat format) {
        auto image = format == juce::Image::UnknownFormat
                         ? juce::Image(new WideRgbPixels(width, height))
                         : juce::Image(format, width, height, true, juce::SoftwareImageType());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                image.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x * 7), static_cast<juce::uint8>(y * 11),
                                                    static_cast<juce::uint8>((x + y) * 5), static_cast<juce::uint8>(60 + x)));
        return image;
    };
    juce::RectangleList<int> stretches;
    for (const auto& r : { juce::Rectangle<int>(2, 3, 30, 9), juce::Rectangle<int>(40, 8, 51, 25),
                           juce::Rectangle<int>(100, 0, 60, 40), juce::Rectangle<int>(0, 30, 12, 10) })
        stretches.add(r);
    const std::pair<const char*, juce::RectangleList<int>> areas[] = {
        { "stretches crossing the meter's edges", stretches },
        { "the whole parent", juce::RectangleList<int>(juce::Rectangle<int>(0, 0, width, height)) },
        { "inside the meter", juce::RectangleList<int>(juce::Rectangle<int>(20, 9, 17, 6)) },
    };
    const auto check = [&](FrameMeter& meter) {
        parent.addAndMakeVisible(meter);
        meter.setBounds(meterBounds);
        {
            auto first = patterned(juce::Image::ARGB);
            juce::Graphics g(first);
            parent.paintEntireComponent(g, false);
        }
        // Its picture is now kept and brought up to date by its own pixel code.
        meter.setFrame(frameOf(0.93, 0.4, 0.5, 0.21));
        // The picture as the renderer blits it, under a clip that is a mask.
        juce::Image picture(juce::Image::ARGB, meterBounds.getWidth(), meterBounds.getHeight(), true,
                            juce::SoftwareImageType());
        {
            juce::Image mask(juce::Image::SingleChannel, picture.getWidth(), picture.getHeight(), false,
                             juce::SoftwareImageType());
            mask.clear(mask.getBounds(), juce::Colours::white);
            juce::Graphics g(picture);
            g.reduceClipRegion(mask, {});
            meter.paintEntireComponent(g, false);
        }
        for (const float alpha : { 1.0f, 0.6f })
            for (const auto format : { juce::Image::ARGB, juce::Image::RGB, juce::Image::UnknownFormat })
                for (const auto& [name, area] : areas)
                {
                    SCOPED_TRACE(juce::String(name)
                                 + (format == juce::Image::ARGB ? ", ARGB" : format == juce::Image::RGB ? ", RGB" : ", RGB in 4 bytes")
                                 + (alpha < 1.0f ? ", faded" : ""));
                    auto reference = patterned(format);
                    {
                        juce::Graphics g(reference);
                        g.reduceClipRegion(area);
                        if (alpha < 1.0f)
                            g.beginTransparencyLayer(alpha);
                        g.reduceClipRegion(meterBounds);
                        g.drawImageAt(picture, meterBounds.getX(), meterBounds.getY());
                        if (alpha < 1.0f)
                            g.endTransparencyLayer();
                    }
                    parent.setAlpha(alpha);
                    auto drawn = patterned(format);
                    {
                        juce::Graphics g(drawn);
                        g.reduceClipRegion(area);
                        parent.paintEntireComponent(g, false);
                    }
                    EXPECT_EQ(countDifferentPixels(drawn, reference, 0), 0);
                }
        parent.setAlpha(1.0f);
        parent.removeChildComponent(&meter);
    };
    MiniStereoMeterHorizontal mini(frameOf(0.2, 0.7, 0.1, 0.3));
    check(mini);
    SCOPED_TRACE("see-through");
    TrackGainStagingDbMeter staging(frameOf(0.2, 0.7, 0.1, 0.3));
    check(staging);
}

TEST_F(LevelMetersTest, ReadoutMarginsFollowItsWidth)
{
    const std::pair<int, float> cases[] = { { 63, 5.0f }, { 64, 8.0f }, { 40, 5.0f }, { 120, 8.0f } };
    for (const auto& [width, margin] : cases)
    {
        HeaderDbfsReadoutPro readout("-12.3 dBFS", juce::Colour(0xFFF5D24D));
        readout.setSize(width, 30);
        EXPECT_EQ(readout.sideMargin(), margin) << width;
        const auto pill = readout.pillBounds();
        EXPECT_LE(pill.getWidth(), static_cast<float>(width));
        EXPECT_NEAR(pill.getCentreX(), width / 2.0f, 1e-4);
        EXPECT_EQ(pill.getY(), 0.0f);
    }
}

} // namespace
} // namespace tramelo::testing
