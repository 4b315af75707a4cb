/*
 * Checks the two parts of an appearing effect as plain calculations, without running an animation:
 * the transform and blur radius for a given progress, and the box blur applied to an image's
 * pixels. Progress runs from 0, enlarged and blurred, to 1, where both effects are gone.
 */
#include "app/ui/materialise.h"
#include "app/ui/snapshot_blur.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo::ui;

TEST(Materialise, GrowsOutOfItsAnchorWhichStaysPut)
{
    const Materialise m { 1.15f, 8.0f };
    const juce::Rectangle<float> card(100, 200, 200, 80);
    const struct
    {
        // A fraction of the card's size: (0.5, 1) on this card is x 100 + 100, y 200 + 80, the
        // fixed point (200, 280).
        juce::Point<float> anchor;
        juce::Point<float> fixed;
    } cases[] = {
        { { 0.5f, 0.5f }, { 200, 240 } }, // dialogs: the centre
        { { 0.5f, 1.0f }, { 200, 280 } }, // a dropdown above its anchor: the bottom centre
        { { 0.5f, 0.0f }, { 200, 200 } }, // below it: the top centre
    };
    for (const auto& c : cases)
    {
        const auto t = m.transformAt(0.0f, card, c.anchor);
        const auto moved = c.fixed.transformedBy(t);
        EXPECT_NEAR(moved.x, c.fixed.x, 1e-3f);
        EXPECT_NEAR(moved.y, c.fixed.y, 1e-3f);
        EXPECT_NEAR(card.transformedBy(t).getWidth(), 230.0f, 1e-3f) << "starts at 1.15 of its size";
    }
    EXPECT_TRUE(m.transformAt(1.0f, card, { 0.5f, 0.5f }).isIdentity());
    EXPECT_FLOAT_EQ(m.blurAt(0.0f), 8.0f);
    // The radius falls linearly: 8 * (1 - 0.5) = 4.
    EXPECT_FLOAT_EQ(m.blurAt(0.5f), 4.0f);
    EXPECT_FLOAT_EQ(m.blurAt(1.0f), 0.0f);
}

float alphaAt(const juce::Image& image, int x, int y) { return image.getPixelAt(x, y).getFloatAlpha(); }

TEST(SnapshotBlur, SpreadsAPointKeepsItsWeightAndLeavesFlatAreasAlone)
{
    juce::Image dot(juce::Image::ARGB, 31, 31, true);
    dot.setPixelAt(15, 15, juce::Colours::white);
    const auto soft = boxBlurred(dot, 6);
    // The dot started at alpha 1 on a cleared image, so a low centre means its alpha was spread
    // out.
    EXPECT_LT(alphaAt(soft, 15, 15), 0.2f);
    EXPECT_GT(alphaAt(soft, 18, 15), 0.0f);
    EXPECT_GT(alphaAt(soft, 15, 18), 0.0f);
    EXPECT_EQ(alphaAt(soft, 0, 0), 0.0f) << "stays local";

    juce::Image flat(juce::Image::ARGB, 12, 9, false);
    flat.clear(flat.getBounds(), juce::Colours::red.withAlpha(0.5f));
    // Averaging in transparent pixels from beyond the border would lower the corners' alpha, hence
    // the two corner samples.
    const auto same = boxBlurred(flat, 4);
    for (const auto p : { juce::Point<int>(0, 0), juce::Point<int>(11, 8), juce::Point<int>(6, 4) })
        EXPECT_NEAR(alphaAt(same, p.x, p.y), 0.5f, 0.01f) << "edges do not darken";

    const auto copy = boxBlurred(dot, 0);
    EXPECT_EQ(copy.getPixelAt(15, 15), dot.getPixelAt(15, 15));
    EXPECT_FALSE(boxBlurred({}, 3).isValid());
}

} // namespace
