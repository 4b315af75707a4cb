/*
 * Draws the master visualizer and its mode menu into offscreen images and checks the pixels.
 * Pictures from a fixed test signal are compared with stored goldens, then with a second drawing
 * of the same picture under another clip. The drawing code picks its path by the shape of the
 * clip, so the clip is how a test steers it. The last tests need no pixels: they count repaint
 * requests and check the frequency axis.
 */
#include "app/screens/audio_editor/visualizer/editor_master_output_visualizer.h"
#include "app/screens/audio_editor/visualizer/top_bar_master_visualizer_painter.h"
#include "app/screens/audio_editor/visualizer/top_bar_spectrum_analyzer.h"
#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "app/ui/tr.h"
#include "app/ui/typeface_setup.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

namespace tramelo::testing
{
namespace
{

using Mode = TopBarVisualizerMode;
using Picture = TopBarMasterVisualizerPicture;

// The size in logical units; the images are this times the scale, so 440 by 88 pixels at scale 2.
constexpr int width = 220;
constexpr int height = 44;

// One block of a 1 kHz sine with a little noise, the right channel a bit behind.
std::vector<double> sinePlusNoise()
{
    // The fixed seed gives the same noise at each run, without which no golden could match.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<double> samples;
    for (int i = 0; i < 2048; ++i)
    {
        const double t = i / 44100.0;
        // Left and right alternate, so 2048 frames become 4096 values. The right channel's lag of
        // 0.6 radians is about 4.2 frames at 1 kHz, which keeps the two channels from being mere
        // copies of each other.
        samples.push_back(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t) + noise(random));
        samples.push_back(0.4 * std::sin(2.0 * std::numbers::pi * 1000.0 * t - 0.6) + noise(random));
    }
    return samples;
}

// The background is filled before the scale is added, so it covers the image in device pixels; the
// painter then works in logical units and the transform enlarges what it draws.
juce::Image render(const Picture& picture, float scale)
{
    juce::Image image(juce::Image::ARGB, static_cast<int>(width * scale), static_cast<int>(height * scale), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xFF10141C));
    g.addTransform(juce::AffineTransform::scale(scale));
    paintTopBarMasterVisualizer(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) }, picture);
    return image;
}

// The names become part of the golden files' names, so changing one here means renaming its
// goldens too. With no default case, a compiler that checks switches can point out a mode added
// later.
const char* modeName(Mode mode)
{
    switch (mode)
    {
        case Mode::spectrum: return "spectrum";
        case Mode::bars: return "bars";
        case Mode::meter: return "meter";
        case Mode::scope: return "scope";
        case Mode::waveform: break;
    }
    return "waveform";
}

class TopBarMasterVisualizerPainterTest : public MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        // The goldens may hold text, so the app's typefaces have to be in place before anything is
        // drawn.
        ui::TypefaceSetup::install();
    }
};

TEST_F(TopBarMasterVisualizerPainterTest, LooksLikeItsGoldensInEveryModeFromSoundAndSilence)
{
    const auto samples = sinePlusNoise();
    auto frame = std::make_shared<const MeterFrame>(MeterFrame { { 0.55, 0.45, 0.3, 0.25 }, false });
    for (const bool silent : { false, true })
        for (const auto mode : topBarVisualizerModes)
            for (const float scale : { 1.0f, 2.0f })
            {
                // For silence the picture stays as constructed, apart from its mode, so these
                // goldens show what is drawn before any sound has come.
                Picture p;
                p.mode = mode;
                if (! silent)
                {
                    p.samples = samples;
                    p.spectrum = TopBarSpectrumAnalyzer::computeSpectrumDb(samples);
                    // Matches the greater of the first two values in the frame above, as the
                    // state's level does for a real frame.
                    p.level = 0.55;
                    p.frame = frame;
                }
                // Bars with sound at scale 2, for one, is compared with
                // editor/top_visualizer_bars_sound@2x.
                const auto name = juce::String("editor/top_visualizer_") + modeName(mode) + (silent ? "_silence" : "_sound") + "@"
                                  + juce::String(static_cast<int>(scale)) + "x";
                SCOPED_TRACE(name);
                const auto problem = compareWithGolden(render(p, scale), name);
                EXPECT_TRUE(problem.isEmpty()) << problem;
            }
}

// Draws the menu and its children without a window. The opaque fill behind stands in for a screen,
// so see-through parts of the menu blend with a known colour.
juce::Image renderMenu(juce::Component& menu)
{
    juce::Image image(juce::Image::ARGB, menu.getWidth(), menu.getHeight(), true);
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xFF2A3040));
    menu.paintEntireComponent(g, false);
    return image;
}

// Walks the size of the first image, so both must be equally large; here they come from the same
// menu.
bool samePixels(const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
                return false;
    return true;
}

// The goldens show the menu once the current mode's check has faded in.
TEST_F(TopBarMasterVisualizerPainterTest, TheModeMenuLooksLikeItsGoldenInEveryLanguage)
{
    // The animation clock reads this variable, so time stands still until the test adds to it and
    // the fade is the same at each run.
    double nowMs = 0.0;
    const auto previousClock = ui::AnimationClock::setSource([&] { return nowMs; });
    {
        ui::ScopedMediaSettings motion { ui::MediaSettings::withReducedMotion(false) };
        for (const auto* language : { "en", "ko", "ja" })
        {
            SCOPED_TRACE(language);
            ui::Translation::setLanguage(language);
            auto menu = EditorMasterOutputVisualizer::buildModeMenu(ui::Translation::currentContext(), Mode::bars);
            // Drawn at the very time the menu was built, when the check has not faded in yet.
            const auto opening = renderMenu(*menu);
            nowMs += 110.0;
            const auto faded = renderMenu(*menu);
            EXPECT_FALSE(samePixels(opening, faded)) << "the check fades in over 110 ms";
            const auto problem = compareWithGolden(faded, juce::String("editor/top_visualizer_menu_") + language);
            EXPECT_TRUE(problem.isEmpty()) << problem;
        }
        // The language is shared by the whole process, and the block below compares with the
        // English golden.
        ui::Translation::setLanguage("en");
    }
    {
        ui::ScopedMediaSettings reduced { ui::MediaSettings::withReducedMotion(true) };
        auto menu = EditorMasterOutputVisualizer::buildModeMenu(ui::Translation::currentContext(), Mode::bars);
        // No time passes here, yet the result must equal the golden that the moving menu reached
        // after 110 ms.
        const auto problem = compareWithGolden(renderMenu(*menu), "editor/top_visualizer_menu_en");
        EXPECT_TRUE(problem.isEmpty()) << "reduced motion shows the check at once: " << problem;
    }
    // The source refers to a local variable, so it must not stay installed once this test returns.
    ui::AnimationClock::setSource(previousClock);
}

// The bars, the grid, the spectrum's area and the glows go straight into the
// bitmap where the renderer's clip is one rectangle; a clip of two
// rectangles sends them through the renderer. Both must give the same
// picture, at any scale.
TEST_F(TopBarMasterVisualizerPainterTest, DrawsTheSameStraightIntoTheBitmapAsThroughTheRenderer)
{
    Picture p;
    p.samples = sinePlusNoise();
    p.spectrum = TopBarSpectrumAnalyzer::computeSpectrumDb(p.samples);
    p.level = 0.55;
    // The renderer's stroker leaves a few holes where a wide glow's turns
    // overlap, which the canvas's union fills: a glow may differ there.
    const struct
    {
        Mode mode;
        int farAllowed; // pixels beyond 24/255
    } cases[] = { { Mode::bars, 0 }, { Mode::spectrum, 120 }, { Mode::scope, 120 } };
    for (const auto [mode, farAllowed] : cases)
        for (const float scale : { 1.0f, 1.5f, 2.0f })
        {
            SCOPED_TRACE(juce::String(modeName(mode)) + " at " + juce::String(scale));
            p.mode = mode;
            const auto direct = render(p, scale);
            juce::Image routed(juce::Image::ARGB, direct.getWidth(), direct.getHeight(), true);
            {
                juce::Graphics g(routed);
                // The two halves together cover the whole image, so the clip hides nothing and
                // only its shape differs. The right half takes the width that remains, which
                // leaves no gap even for an odd width.
                juce::RectangleList<int> halves;
                halves.add(0, 0, routed.getWidth() / 2, routed.getHeight());
                halves.add(routed.getWidth() / 2, 0, routed.getWidth() - routed.getWidth() / 2, routed.getHeight());
                g.reduceClipRegion(halves);
                g.fillAll(juce::Colour(0xFF10141C));
                g.addTransform(juce::AffineTransform::scale(scale));
                paintTopBarMasterVisualizer(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) }, p);
            }
            // Edges are shaded by covered area here and by the renderer's
            // subpixel rows there: they may differ a little, nothing else.
            int beyondSlight = 0, beyondFar = 0;
            for (int y = 0; y < direct.getHeight(); ++y)
                for (int x = 0; x < direct.getWidth(); ++x)
                {
                    const auto a = direct.getPixelAt(x, y), b = routed.getPixelAt(x, y);
                    // The greatest of the three colour differences counts, so a shift in a single
                    // channel is not averaged away.
                    const int d = std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                             std::abs(a.getBlue() - b.getBlue()) });
                    beyondFar += d > 24 ? 1 : 0;
                    beyondSlight += d > 2 ? 1 : 0;
                }
            EXPECT_LE(beyondFar, farAllowed);
            // Allows fewer than one pixel in 25 to differ by more than 2: 387 is the bound at
            // scale 1, where the image has 9680 pixels. Pixels beyond 24 are counted here too.
            EXPECT_LT(beyondSlight, direct.getWidth() * direct.getHeight() / 25);
        }
}

// Paints at scale 2 clipped to shown: nothing outside may change, and inside
// every pixel must be as without the clip, within the slack.
void expectDrawsOnlyInside(const Picture& p, juce::Rectangle<int> shown, juce::Colour marker, int insideSlack)
{
    const auto whole = render(p, 2.0f);
    juce::Image clipped(juce::Image::ARGB, whole.getWidth(), whole.getHeight(), true);
    {
        juce::Graphics g(clipped);
        // The marker is laid over the whole image before the clip is set, so any pixel outside
        // that loses this colour was written despite the clip.
        g.fillAll(marker);
        g.reduceClipRegion(shown);
        // Now under the clip, so the background replaces the marker only within the shown part,
        // where the picture has to match the unclipped one.
        g.fillAll(juce::Colour(0xFF10141C));
        g.addTransform(juce::AffineTransform::scale(2.0f));
        paintTopBarMasterVisualizer(g, { 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height) }, p);
    }
    int outsideChanged = 0, insideDiffering = 0, largestInside = 0;
    for (int y = 0; y < whole.getHeight(); ++y)
        for (int x = 0; x < whole.getWidth(); ++x)
        {
            if (! shown.contains(x, y))
                outsideChanged += clipped.getPixelAt(x, y) != marker ? 1 : 0;
            else
            {
                const auto c = clipped.getPixelAt(x, y), w = whole.getPixelAt(x, y);
                largestInside = std::max({ largestInside, std::abs(c.getRed() - w.getRed()), std::abs(c.getGreen() - w.getGreen()),
                                           std::abs(c.getBlue() - w.getBlue()) });
                insideDiffering += c != w ? 1 : 0;
            }
        }
    EXPECT_EQ(outsideChanged, 0);
    // Without slack the whole colours must be equal, alpha included, which the largest difference
    // leaves out.
    if (insideSlack == 0)
        EXPECT_EQ(insideDiffering, 0);
    EXPECT_LE(largestInside, insideSlack);
}

TEST_F(TopBarMasterVisualizerPainterTest, LeavesThePixelsOutsideItsClipAlone)
{
    Picture p;
    p.samples = sinePlusNoise();
    p.spectrum = TopBarSpectrumAnalyzer::computeSpectrumDb(p.samples);
    const juce::Colour marker(0xFF336699);
    // Device pixels: through the bars, grid lines, curves and traces; over a rounded corner.
    for (const auto& shown : { juce::Rectangle<int>(61, 23, 173, 41), juce::Rectangle<int>(0, 0, 57, 31) })
        // The curve and the trace still go through the renderer, whose
        // rounded path clip, cut by a rectangle, rounds their edges a little
        // differently.
        for (const auto [mode, slack] : { std::pair { Mode::bars, 0 }, std::pair { Mode::spectrum, 2 }, std::pair { Mode::scope, 2 } })
        {
            SCOPED_TRACE(juce::String(modeName(mode)) + " in " + shown.toString());
            p.mode = mode;
            // The clip is in device pixels while the painter works in units twice as large: the
            // left edge at 61 falls at 30.5 units, so it need not meet an edge of what is drawn.
            expectDrawsOnlyInside(p, shown, marker, slack);
        }
}

TEST_F(TopBarMasterVisualizerPainterTest, RepaintsOnlyForAChangedPicture)
{
    TopBarMasterVisualizerPainter painter;
    Picture p;
    p.samples = { 0.1, 0.2 };
    painter.setPicture(p);
    // Later counts are taken relative to this one, so the test does not depend on how many
    // requests the first picture causes.
    const int first = painter.repaintRequests();
    painter.setPicture(p);
    EXPECT_EQ(painter.repaintRequests(), first);
    // The same values in a new frame object count as a change: frames are compared by identity.
    p.frame = std::make_shared<const MeterFrame>();
    painter.setPicture(p);
    EXPECT_EQ(painter.repaintRequests(), first + 1);
    p.mode = Mode::scope;
    painter.setPicture(p);
    EXPECT_EQ(painter.repaintRequests(), first + 2);
}

// On a logarithmic axis the middle lies at the geometric mean of the ends: for 30 Hz to 20 kHz
// that is about 775 Hz, not 10 kHz. Frequencies under 30 Hz are held at the left edge instead of
// going negative.
TEST(TopBarFrequencyAxis, RunsLogarithmicallyFromThirtyHertzToTheDisplayMaximum)
{
    for (const double rate : { 48000.0, 32000.0 })
    {
        const double maxHz = TopBarSpectrumAnalyzer::displayMaxHz(rate);
        EXPECT_EQ(topBarFrequencyFraction(30.0, maxHz), 0.0);
        EXPECT_EQ(topBarFrequencyFraction(10.0, maxHz), 0.0);
        EXPECT_DOUBLE_EQ(topBarFrequencyFraction(maxHz, maxHz), 1.0);
        EXPECT_DOUBLE_EQ(topBarFrequencyFraction(std::sqrt(30.0 * maxHz), maxHz), 0.5);
    }
    // The maximum follows the rate and stays under half of it: 20000 of 24000, and 15680 of 16000.
    EXPECT_EQ(TopBarSpectrumAnalyzer::displayMaxHz(48000.0), 20000.0);
    EXPECT_EQ(TopBarSpectrumAnalyzer::displayMaxHz(32000.0), 15680.0);
}

} // namespace
} // namespace tramelo::testing
