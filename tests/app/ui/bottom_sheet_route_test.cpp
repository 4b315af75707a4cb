#include "app/ui/bottom_sheet_route.h"

#include "app/ui/media_settings.h"
#include "app/ui/preferred_height.h"
#include "tests/support/message_loop_fixture.h"
#include "tests/support/offscreen_render.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace
{
using namespace tramelo::ui;

// Black and white stripes two pixels wide: sharp edges a blur melts.
struct Stripes : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        g.fillAll(juce::Colours::black);
        g.setColour(juce::Colours::white);
        for (int x = 0; x < getWidth(); x += 4)
            g.fillRect(x, 0, 2, getHeight());
    }
};

// A sheet of clear glass: it paints nothing, so whatever shows in its area
// is what the route drew beneath it.
struct ClearSheet : juce::Component, PreferredHeight
{
    float getPreferredHeight(float) const override { return 200.0f; }
};

class BottomSheetRouteTest : public tramelo::testing::MessageLoopTest
{
protected:
    ScopedMediaSettings motion { MediaSettings::withReducedMotion(true) };
};

// The largest step in grey level between neighbouring pixels of a row.
int sharpestEdge(const juce::Image& image, int y, int fromX, int toX)
{
    int sharpest = 0;
    for (int x = fromX; x + 1 < toX; ++x)
        sharpest = std::max(sharpest, std::abs(static_cast<int>(image.getPixelAt(x + 1, y).getRed()) - static_cast<int>(image.getPixelAt(x, y).getRed())));
    return sharpest;
}

// A frosted sheet shows what lies under it blurred and dimmed like the rest
// of the page, so the page's edges never read through; an unfrosted one is
// see-through, and the page beside either sheet stays sharp.
TEST_F(BottomSheetRouteTest, AFrostedSheetBlursWhatLiesUnderIt)
{
    struct Case
    {
        const char* name;
        std::optional<float> frostedCorners;
        bool sharpUnderTheSheet;
    };
    const Case cases[] = { { "clear", std::nullopt, true }, { "frosted", 24.0f, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Stripes page;
        Navigator navigator;
        navigator.setHome(&page);
        navigator.setBounds(0, 0, 800, 600);
        auto shown = navigator.push<int>(std::make_unique<BottomSheetRoute>(std::make_unique<ClearSheet>(), BottomSheetRoute::options(0.5f), c.frostedCorners));
        ASSERT_TRUE(pumpUntil([&] { return navigator.currentRoute() != nullptr && ! navigator.currentRoute()->isAnimating(); }));
        const auto sheet = navigator.currentRoute()->getContent().getBounds();
        ASSERT_EQ(sheet, juce::Rectangle<int>(80, 400, 640, 200));

        const auto image = tramelo::testing::renderOffscreen(navigator, 800, 600);
        // Half the barrier dims the stripes to about 127 beside the sheet.
        EXPECT_GT(sharpestEdge(image, 300, 100, 700), 100) << "the page beside the sheet";
        const auto underTheSheet = sharpestEdge(image, 500, 140, 660);
        if (c.sharpUnderTheSheet)
            EXPECT_GT(underTheSheet, 100);
        else
            EXPECT_LT(underTheSheet, 12);
        // Frosted or not, the sheet's area is dimmed as the page around it is.
        EXPECT_LT(image.getPixelAt(400, 500).getRed(), 150);
        navigator.back();
        pumpUntil([&] { return navigator.getNumRoutes() == 0; });
    }
}

} // namespace
