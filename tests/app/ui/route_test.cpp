/*
 * Opens routes on a navigator and checks what they repaint, what they hide and what is drawn over
 * them. The first test counts repaint requests during an entrance, the second paints the navigator
 * into an image and counts the home's paints, and the third reads one pixel of a snapshot to see
 * which layer is on top. Transitions move on only while the message loop runs, so each test pumps
 * it until the state it needs is reached, and then looks.
 */
#include "app/ui/navigator.h"

#include "app/ui/media_settings.h"
#include "app/ui/scaffold_messenger.h"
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
    // Returning true lets JUCE pass the request on to the parent, so the spy only counts. JUCE
    // calls this one for a plain repaint() of the component itself, and the other for parts, among
    // them the areas its children pass up.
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
    // Smaller than the route, so that a repaint of the content can be told from one of the whole
    // route: in an 800 by 600 area the card sits at (350, 270).
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override { return area.withSizeKeepingCentre(100, 60); }
};

class RouteTest : public tramelo::testing::MessageLoopTest
{
protected:
    // Keeps motion on, so that transitions run over several frames; a test that wants them instant
    // sets its own value on top.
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
        // JUCE repaints a component when it is given a new cached image. Counting starts after
        // that, or the case without a barrier would already show a whole repaint.
        spy->whole = 0;
        spy->parts.clear();

        ASSERT_TRUE(pumpUntil([route] { return ! route->isAnimating(); }));
        EXPECT_EQ(spy->whole > 0, c.repaintsWhole);
        EXPECT_FALSE(spy->parts.empty()) << "the fading content repaints itself";
        // The parts arrive in the route's coordinates, the same ones the content's bounds are in.
        for (const auto& part : spy->parts)
            EXPECT_TRUE(route->getContent().getBounds().contains(part)) << part.toString();
        // This deletes the spy, so its counts have to be read before.
        route->setCachedComponentImage(nullptr);
    }
}

// A page that covers its whole route hides what lies below once it has
// come in: the navigator's home is then not painted under it, frame after
// frame, as long as the page stays.
TEST_F(RouteTest, AFullyShownOpaquePageKeepsTheHomeBelowItFromBeingPainted)
{
    struct PaintCounter : juce::Component
    {
        int paints = 0;
        void paint(juce::Graphics&) override { ++paints; }
    };
    struct Page : juce::Component
    {
        explicit Page(bool opaque) { setOpaque(opaque); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    };
    struct Case
    {
        const char* name;
        bool opaqueContent;
        bool card;
        bool entranceDone;
        bool popped;
        bool homePainted;
    };
    // The home is left unpainted only if the content is opaque, fills the route, has finished
    // coming in and isn't leaving. The first row meets all four conditions, and each later row
    // breaks just one of them.
    const Case cases[] = {
        { "an opaque page, shown", true, false, true, false, false },
        { "an opaque page coming in", true, false, false, false, true },
        { "an opaque page leaving", true, false, true, true, true },
        { "an opaque card in the middle", true, true, true, false, true },
        { "a page that is not opaque", false, false, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PaintCounter home;
        Navigator navigator;
        navigator.setBounds(0, 0, 400, 300);
        navigator.setHome(&home);
        Route::Options options;
        // An entrance of 60 ms is soon waited out, while one of 60000 ms is sure to be still
        // running when the picture is taken. The 2000 ms exit likewise leaves time to paint in the
        // middle of it.
        options.enterMs = c.entranceDone ? 60 : 60000;
        options.exitMs = 2000;
        auto page = std::make_unique<Page>(c.opaqueContent);
        std::unique_ptr<Route> route = c.card ? std::make_unique<CardRoute>(std::move(page), options)
                                              : std::make_unique<Route>(std::move(page), options);
        auto* shown = route.get();
        auto opened = navigator.push<int>(std::move(route));
        if (c.entranceDone)
            ASSERT_TRUE(pumpUntil([shown] { return ! shown->isAnimating(); }));
        if (c.popped)
        {
            shown->pop();
            // Waits until the fade has really begun, as right after the pop the page may still be
            // at full alpha.
            ASSERT_TRUE(pumpUntil([shown] { return shown->getContent().getAlpha() < 1.0f; }));
        }
        juce::Image picture(juce::Image::ARGB, 400, 300, true);
        juce::Graphics g(picture);
        // Only the one paint pass below may count, not those from pumping the loop.
        home.paints = 0;
        navigator.paintEntireComponent(g, true);
        EXPECT_EQ(home.paints > 0, c.homePainted);
        navigator.setHome(nullptr);
    }
}

// The notices show over a page that covers the whole navigator (the
// editor's own notices), and a dialog opened on that page covers them.
TEST_F(RouteTest, NoticesShowOverAPageThatCoversTheNavigatorAndUnderItsDialogs)
{
    struct Fill : juce::Component
    {
        Fill(juce::Colour c, bool opaque) : colour(c) { setOpaque(opaque); }
        void paint(juce::Graphics& g) override { g.fillAll(colour); }
        juce::Colour colour;
    };
    // Takes the place of the fixture's setting for this test, which is about the order of layers
    // and not about frames.
    ScopedMediaSettings instant { MediaSettings::withReducedMotion(true) };
    Navigator navigator;
    ScaffoldMessenger messenger;
    juce::Component home;
    navigator.setHome(&home);
    messenger.setPage(&navigator);
    messenger.setBounds(0, 0, 400, 300);
    Route::Options options;
    options.enterMs = options.exitMs = 0;
    auto opened = navigator.push<int>(std::make_unique<Route>(std::make_unique<Fill>(juce::Colours::black, true), options));
    auto* page = navigator.currentRoute();
    // Even with no entrance time, the page may turn opaque only in a later turn of the loop.
    ASSERT_TRUE(pumpUntil([page] { return page->isOpaque(); }));

    ScaffoldMessenger::SnackBar notice;
    notice.content = std::make_unique<Fill>(juce::Colours::red, true);
    notice.content->setSize(200, 40);
    notice.persist = true;
    messenger.showSnackBar(std::move(notice));
    // Looks the notice up anew on each call, since its place among the components may change as
    // routes come and go, and converts its centre to the messenger's coordinates, which are those
    // of the snapshot.
    const auto noticeCentre = [&] { return messenger.getLocalArea(messenger.getCurrentContent(), messenger.getCurrentContent()->getLocalBounds()).getCentre(); };
    const auto shownAtNotice = [&]
    {
        const auto picture = messenger.createComponentSnapshot(messenger.getLocalBounds());
        return picture.getPixelAt(noticeCentre().x, noticeCentre().y);
    };
    EXPECT_EQ(shownAtNotice(), juce::Colours::red) << "the page's notice is drawn over it";

    Route::Options dialog = options;
    dialog.barrierColour = juce::Colours::blue;
    auto asked = navigator.push<int>(std::make_unique<CardRoute>(std::make_unique<Fill>(juce::Colours::white, true), dialog));
    // Blue and not the card's white: the sampled point lies beside the card, where only the
    // barrier can cover the notice.
    EXPECT_EQ(shownAtNotice(), juce::Colours::blue) << "a dialog's barrier covers the notice";
    navigator.currentRoute()->pop();
    // The dialog has to be off the navigator before the next look, as its barrier covers the
    // notice until then.
    ASSERT_TRUE(pumpUntil([&] { return navigator.getNumRoutes() == 1; }));
    EXPECT_EQ(shownAtNotice(), juce::Colours::red);

    // The page leaving, the notice goes back over the home, under the page's exit.
    page->pop();
    ASSERT_TRUE(pumpUntil([&] { return navigator.getNumRoutes() == 0; }));
    EXPECT_EQ(shownAtNotice(), juce::Colours::red);
}

} // namespace
