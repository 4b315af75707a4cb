#include "app/ui/navigator.h"

#include "app/ui/media_settings.h"
#include "tests/support/message_loop_fixture.h"

#include <vector>

namespace
{
using namespace tramelo::ui;

// Records what a component is asked to repaint: its whole area or parts.
struct RepaintSpy : juce::CachedComponentImage
{
    int whole = 0;
    std::vector<juce::Rectangle<int>> parts;

    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++whole;
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        parts.push_back(area);
        return true;
    }
    void releaseResources() override {}
};

// A route whose content is a small card in the middle.
class CardRoute : public Route
{
public:
    using Route::Route;

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override { return area.withSizeKeepingCentre(100, 60); }
};

class RouteTest : public tramelo::testing::MessageLoopTest
{
protected:
    ScopedMediaSettings motion { MediaSettings::withReducedMotion(false) };
};

// The whole route (usually the whole window) is redrawn per frame only when
// a barrier fades over it; otherwise only the content's area is.
TEST_F(RouteTest, TransitionFramesRepaintTheWholeRouteOnlyOverABarrier)
{
    struct Case
    {
        juce::Colour barrier;
        bool repaintsWhole;
    };
    const Case cases[] = { { juce::Colours::transparentBlack, false }, { juce::Colours::black.withAlpha(0.5f), true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.barrier.toDisplayString(true));
        Navigator navigator;
        navigator.setBounds(0, 0, 800, 600);
        Route::Options options;
        options.barrierColour = c.barrier;
        options.enterMs = 120;
        auto opened = navigator.push<int>(std::make_unique<CardRoute>(std::make_unique<juce::Component>(), options));
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr);
        auto* spy = new RepaintSpy();
        route->setCachedComponentImage(spy); // owned by the route from here
        spy->whole = 0;
        spy->parts.clear();

        ASSERT_TRUE(pumpUntil([route] { return ! route->isAnimating(); }));
        EXPECT_EQ(spy->whole > 0, c.repaintsWhole);
        EXPECT_FALSE(spy->parts.empty()) << "the fading content repaints itself";
        for (const auto& part : spy->parts)
            EXPECT_TRUE(route->getContent().getBounds().contains(part)) << part.toString();
        route->setCachedComponentImage(nullptr);
    }
}

} // namespace
