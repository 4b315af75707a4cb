#include "app/ui/kit_text.h"

#include <gtest/gtest.h>

namespace
{
using namespace tramelo::ui;

// The laid-out text is kept between paints; a new text or style must not
// leave the old layout's height behind.
TEST(KitTextTest, HeightFollowsTheTextAndStyleAtTheSameWidth)
{
    KitText text("Short", {});
    const auto oneLine = text.getPreferredHeight(120.0f);
    EXPECT_GT(oneLine, 0.0f);
    EXPECT_EQ(text.getPreferredHeight(120.0f), oneLine);

    text.setText("A longer text that certainly wraps over several lines at this width");
    const auto wrapped = text.getPreferredHeight(120.0f);
    EXPECT_GT(wrapped, oneLine * 2.0f);
    EXPECT_LT(text.getPreferredHeight(2000.0f), wrapped);

    KitText::Style larger;
    larger.size = 28.0f;
    text.setStyle(larger);
    EXPECT_GT(text.getPreferredHeight(120.0f), wrapped);
}

TEST(KitTextTest, FitFontToWidthOnlyShrinks)
{
    const juce::Font font(14.0f);
    const juce::String text = "Segment caption";
    const auto natural = font.getStringWidthFloat(text);
    struct Case
    {
        juce::String text;
        float width;
        bool shrinks;
    };
    const Case cases[] = {
        { text, natural * 2.0f, false },
        { text, natural, false },
        { text, natural * 0.5f, true },
        { {}, 0.0f, false },
    };
    for (const auto& c : cases)
    {
        const auto fitted = fitFontToWidth(font, c.text, c.width);
        if (c.shrinks)
        {
            EXPECT_LT(fitted.getHeight(), font.getHeight()) << c.width;
            EXPECT_NEAR(fitted.getStringWidthFloat(c.text), c.width, c.width * 0.1f);
        }
        else
            EXPECT_FLOAT_EQ(fitted.getHeight(), font.getHeight()) << c.width;
    }
}

} // namespace
