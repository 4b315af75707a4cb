// The signed-out pages' background reaches every edge of the window: the
// picture's box leaves bands above and below it, and those bands must carry
// on the picture's own edges rather than show a step.

#include "app/widgets/tramelo_auth_page_scaffold.h"

#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace tramelo::widgets;

using AuthPageScaffoldTest = testing::MessageLoopTest;

int largestChannelStep(juce::Colour a, juce::Colour b)
{
    return std::max({ std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()), std::abs(a.getBlue() - b.getBlue()) });
}

TEST_F(AuthPageScaffoldTest, TheBackgroundRunsUnbrokenToTheTopAndBottomEdges)
{
    struct Case
    {
        const char* label;
        int width, height;
        std::optional<juce::Point<float>> display;
    };
    // A window a little lower than its display shows the picture's box 32 px
    // from the top and bottom edges; without a display the box is the window's.
    const Case cases[] = {
        { "900 high on a 1000 high display", 800, 900, juce::Point<float>(1600.0f, 1000.0f) },
        { "as high as the display", 800, 1000, juce::Point<float>(1600.0f, 1000.0f) },
        { "no display known", 640, 480, std::nullopt },
    };
    for (const auto& c : cases)
    {
        TrameloAuthPageScaffold scaffold(std::make_unique<juce::Component>(), false, [&c] { return c.display; });
        scaffold.setBounds(0, 0, c.width, c.height);
        const auto shot = scaffold.createComponentSnapshot(scaffold.getLocalBounds(), true, 1.0f);
        const auto background = scaffold.getBackground().getBounds();
        const auto boxHeight = static_cast<int>(background.getHeight() * TrameloAuthBackground::pictureHeightShare);
        const int boxTop = background.getY() + (background.getHeight() - boxHeight) / 2;
        const int boxBottom = boxTop + boxHeight;
        for (const int x : { 3, c.width / 2, c.width - 4 })
        {
            // Inside the box, two rows in from its edges; outside, the window's own edge rows.
            const auto top = shot.getPixelAt(x, 0);
            const auto bottom = shot.getPixelAt(x, c.height - 1);
            EXPECT_LE(largestChannelStep(top, shot.getPixelAt(x, std::max(0, boxTop + 2))), 2)
                << c.label << " x " << x << ": " << top.toDisplayString(false) << " above the picture";
            EXPECT_LE(largestChannelStep(bottom, shot.getPixelAt(x, std::min(c.height - 1, boxBottom - 3))), 2)
                << c.label << " x " << x << ": " << bottom.toDisplayString(false) << " below the picture";
        }
    }
}
} // namespace
} // namespace tramelo
