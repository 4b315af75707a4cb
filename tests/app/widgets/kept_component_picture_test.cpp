#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

// Edges and soft fills everywhere: a translucent gradient, a circle, thin slanted lines.
class Drawing final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        g.setGradientFill(juce::ColourGradient(juce::Colour(0xFF2D8CFF), 0.0f, 0.0f, juce::Colour(0x8006080D), b.getRight(), b.getBottom(), false));
        g.fillAll();
        g.setColour(juce::Colours::white.withAlpha(0.7f));
        g.fillEllipse(b.reduced(13.3f, 9.7f));
        g.setColour(juce::Colours::orange);
        for (float x = 3.5f; x < b.getRight(); x += 7.25f)
            g.drawLine(x, 0.0f, x * 0.5f, b.getBottom(), 1.3f);
    }
};

// A kept picture drawn whole into every repaint, clipped to it, at the
// component's opacity: what a kept component drew before only the repainted
// part of its picture was drawn.
class WholePicture final : public juce::Component
{
public:
    WholePicture(juce::Image p, float a) : picture(std::move(p)), alpha(a) {}
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colours::black.withAlpha(alpha));
        g.drawImageTransformed(picture, {}, false);
    }

private:
    juce::Image picture;
    float alpha;
};

constexpr juce::uint32 under = 0x803060A0; // what the window already shows

// The window painted over what it already shows, whole or only in an area.
juce::Image paintWindow(juce::Component& window, std::optional<juce::Rectangle<int>> area = std::nullopt)
{
    juce::Image picture(juce::Image::ARGB, window.getWidth(), window.getHeight(), true);
    picture.clear(picture.getBounds(), juce::Colour(under));
    juce::Graphics g(picture);
    if (area.has_value())
        g.reduceClipRegion(*area);
    window.paintEntireComponent(g, true);
    return picture;
}

// A component kept as its picture (setBufferedToImage) draws into a repaint
// of a few pixels, or of the whole window, exactly what its picture drawn
// whole gives there, however it is placed: at a whole pixel, moved by a
// fraction of one, turned or faded.
TEST(KeptComponentPicture, ARepaintShowsWhatThePictureDrawnWholeShowsThere)
{
    const struct
    {
        const char* name;
        juce::AffineTransform transform;
        float alpha;
    } cases[] = {
        { "at a whole pixel", {}, 1.0f },
        { "moved by a fraction of a pixel", juce::AffineTransform::translation(0.37f, 0.61f), 1.0f },
        { "turned", juce::AffineTransform::rotation(0.08f, 90.0f, 70.0f), 1.0f },
        { "faded", {}, 0.55f },
    };
    const juce::Rectangle<int> bounds(10, 12, 170, 120);
    const std::optional<juce::Rectangle<int>> areas[] = { std::nullopt, juce::Rectangle<int>(40, 30, 2, 18), juce::Rectangle<int>(11, 12, 47, 34),
                                                          juce::Rectangle<int>(150, 100, 40, 40) };
    Drawing drawn;
    drawn.setSize(bounds.getWidth(), bounds.getHeight());
    juce::Image picture(juce::Image::ARGB, bounds.getWidth(), bounds.getHeight(), true);
    {
        juce::Graphics g(picture);
        drawn.paintEntireComponent(g, true);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto windowWith = [&](juce::Component& child) {
            auto window = std::make_unique<juce::Component>();
            window->setBounds(0, 0, 200, 150);
            window->addAndMakeVisible(child);
            child.setBounds(bounds);
            child.setTransform(c.transform);
            return window;
        };
        Drawing kept;
        kept.setBufferedToImage(true);
        kept.setAlpha(c.alpha);
        WholePicture whole(picture, c.alpha);
        const auto keptWindow = windowWith(kept);
        const auto wholeWindow = windowWith(whole);
        paintWindow(*keptWindow); // makes the picture
        for (const auto& area : areas)
        {
            SCOPED_TRACE(area.has_value() ? area->toString() : "the whole window");
            EXPECT_EQ(testing::countDifferentPixels(paintWindow(*keptWindow, area), paintWindow(*wholeWindow, area)), 0);
        }
    }
}

} // namespace
} // namespace tramelo
