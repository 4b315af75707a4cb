#include "app/ui/navigator.h"

#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"
#include "tests/support/message_loop_fixture.h"

namespace
{
using namespace tramelo::ui;

class NavigatorTest : public tramelo::testing::MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        navigator = std::make_unique<Navigator>();
        navigator->setBounds(0, 0, 400, 300);
    }
    void TearDown() override
    {
        navigator.reset();
        MessageLoopTest::TearDown();
    }

    template <typename T>
    RouteResult<T> push(Route::Options options = {})
    {
        options.enterMs = options.exitMs = 0;
        return navigator->push<T>(std::make_unique<Route>(std::make_unique<juce::Component>(), options));
    }

    std::unique_ptr<Navigator> navigator;
};

TEST_F(NavigatorTest, TopRouteAnswersAndTheOneBelowBecomesCurrent)
{
    auto first = push<int>();
    auto* bottom = navigator->currentRoute();
    auto second = push<juce::String>();
    EXPECT_FALSE(bottom->isCurrent());
    navigator->currentRoute()->pop(juce::String("done"));
    EXPECT_EQ(second.get(), juce::String("done"));
    EXPECT_TRUE(bottom->isCurrent()) << "a closing route is no longer current";
    EXPECT_TRUE(pumpUntil([this] { return navigator->getNumRoutes() == 1; }));
    EXPECT_FALSE(first.isComplete());
}

// The replaced route's content may be the one asking, so it goes a turn
// later; the route opened over it stays over the replacement, and the one
// who pushed it hears the replacement's answer.
TEST_F(NavigatorTest, AReplacementTakesTheRoutesPlaceAndAnswersWhoeverPushedIt)
{
    push<int>();
    auto opened = push<int>();
    auto* old = navigator->currentRoute();
    const juce::Component::SafePointer<juce::Component> oldContent(&old->getContent());
    auto over = push<int>();
    auto* top = navigator->currentRoute();
    Route::Options instant;
    instant.enterMs = instant.exitMs = 0;
    auto replacement = std::make_unique<Route>(std::make_unique<juce::Component>(), instant);
    auto* shown = replacement.get();

    auto replacing = navigator->replace(*old, std::move(replacement));

    EXPECT_EQ(navigator->currentRoute(), top);
    EXPECT_EQ(navigator->getIndexOfChildComponent(shown), navigator->getIndexOfChildComponent(old) + 1);
    EXPECT_LT(navigator->getIndexOfChildComponent(shown), navigator->getIndexOfChildComponent(top));
    EXPECT_FALSE(old->isVisible());
    EXPECT_NE(oldContent, nullptr) << "the old route is still there in the turn that replaced it";
    EXPECT_FALSE(opened.isComplete());

    ASSERT_TRUE(pumpUntil([&] { return replacing.isDone(); }));
    EXPECT_TRUE(replacing.outcome().succeeded());
    EXPECT_EQ(oldContent, nullptr);
    EXPECT_EQ(navigator->getNumRoutes(), 3);
    EXPECT_FALSE(opened.isComplete());

    top->pop(1);
    shown->pop(7);
    EXPECT_EQ(opened.get(), 7);
    EXPECT_EQ(over.get(), 1);
}

// The old route is hidden at once: an entering replacement would let what
// lies under both show through for its enter animation.
TEST_F(NavigatorTest, AReplacementShowsWholeAtOnce)
{
    push<int>();
    auto* old = navigator->currentRoute();
    Route::Options entering;
    entering.enterMs = 250;
    auto replacement = std::make_unique<Route>(std::make_unique<juce::Component>(), entering);
    auto* shown = replacement.get();

    auto replacing = navigator->replace(*old, std::move(replacement));

    EXPECT_FALSE(old->isVisible());
    EXPECT_EQ(shown->getAnimationValue(), 1.0f);
    EXPECT_FALSE(shown->isAnimating());
    EXPECT_EQ(shown->getContent().getAlpha(), 1.0f);
    ASSERT_TRUE(pumpUntil([&] { return replacing.isDone(); }));
}

TEST_F(NavigatorTest, OnlyAnOpenRouteOfThisNavigatorIsReplaced)
{
    auto closing = push<int>();
    auto* popped = navigator->currentRoute();
    popped->pop(1);
    Route stranger(std::make_unique<juce::Component>(), {});
    for (auto* route : { popped, &stranger })
    {
        const auto before = navigator->getNumRoutes();
        auto replacing = navigator->replace(*route, std::make_unique<Route>(std::make_unique<juce::Component>(), Route::Options {}));
        ASSERT_TRUE(replacing.isDone());
        EXPECT_FALSE(replacing.outcome().succeeded());
        EXPECT_EQ(navigator->getNumRoutes(), before) << "nothing was added";
    }
    EXPECT_EQ(closing.get(), 1);
}

TEST_F(NavigatorTest, PopTwiceAnswersOnce)
{
    auto r = push<int>();
    auto* route = navigator->currentRoute();
    int calls = 0;
    r.then([&](std::optional<int>) { ++calls; });
    route->pop(1);
    route->pop(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(r.get(), 1);
}

TEST_F(NavigatorTest, RoutesStillOpenAnswerNoneWhenTheNavigatorGoes)
{
    auto r = push<int>();
    navigator.reset();
    EXPECT_TRUE(r.isComplete());
    EXPECT_FALSE(r.get().has_value());
}

TEST_F(NavigatorTest, EscapeIsTheBackActionAndRespectsTheBarrier)
{
    Route::Options locked;
    locked.barrierDismissible = false;
    auto kept = push<int>(locked);
    EXPECT_TRUE(navigator->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    EXPECT_FALSE(kept.isComplete());
    auto dismissible = push<int>();
    navigator->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    EXPECT_TRUE(dismissible.isComplete());
}

// A press on the barrier dismisses the route, unless it continues a
// multi-click whose first press went elsewhere: the second press of a
// double-click on the button that opened the route is no tap outside.
TEST_F(NavigatorTest, APressOnTheBarrierDismissesUnlessItContinuesAMultiClick)
{
    struct Case
    {
        int clicks;
        bool dismissed;
    };
    for (const auto c : { Case { 1, true }, Case { 2, false }, Case { 3, false } })
    {
        SCOPED_TRACE(c.clicks);
        auto shown = push<int>();
        auto* route = navigator->currentRoute();
        ASSERT_NE(route, nullptr);
        const juce::Point<float> at(5.0f, 5.0f);
        const auto now = juce::Time::getCurrentTime();
        const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier,
                                     1.0f, 0, 0, 0, 0, route, route, now, at, now, c.clicks, false);
        route->mouseDown(press);
        EXPECT_EQ(shown.isComplete(), c.dismissed);
        if (! shown.isComplete())
            route->pop();
        ASSERT_TRUE(pumpUntil([this] { return navigator->getNumRoutes() == 0; }));
    }
}

TEST_F(NavigatorTest, RootIsTheOutermostNavigator)
{
    Navigator inner;
    juce::Component leaf;
    navigator->addChildComponent(inner);
    inner.addChildComponent(leaf);
    EXPECT_EQ(Navigator::of(leaf), &inner);
    EXPECT_EQ(Navigator::rootOf(leaf), navigator.get());
}

// What a page that covers the whole navigator hides is hidden: never
// painted, and not showing to whatever plays on it. The home's overlay (the
// notices) is never hidden: it sits over the covering page, under what was
// opened on it. Each step of a stack of pages shows both after it.
TEST_F(NavigatorTest, PagesUnderACoveringPageAreHiddenUntilNothingCoversThem)
{
    struct Page : juce::Component
    {
        explicit Page(bool opaque) { setOpaque(opaque); }
    };
    // A page whose work outlives it: it leaves hidden and stays mounted.
    struct KeptPage : Route
    {
        using Route::Route;
        void leaveKeepingMounted() { popKeepingMounted({}); }
    };
    juce::Component home, overlay;
    navigator->setHome(&home);
    navigator->setHomeOverlay(&overlay);
    Route::Options instant;
    instant.enterMs = instant.exitMs = 0;
    const auto open = [&](bool opaque) -> KeptPage&
    {
        auto route = std::make_unique<KeptPage>(std::make_unique<Page>(opaque), instant);
        auto& shown = *route;
        (void) navigator->push<int>(std::move(route));
        return shown;
    };
    const auto expectShown = [](std::initializer_list<const juce::Component*> pages, bool shown)
    {
        for (const auto* page : pages)
            EXPECT_EQ(page->isVisible(), shown);
    };
    const auto expectOverlayJustAbove = [&](juce::Component& page)
    {
        EXPECT_TRUE(overlay.isVisible());
        EXPECT_EQ(navigator->getIndexOfChildComponent(&overlay), navigator->getIndexOfChildComponent(&page) + 1);
    };

    auto& editor = open(true);
    expectShown({ &home }, false);
    expectShown({ &editor }, true);
    expectOverlayJustAbove(editor);

    auto& card = open(false);
    expectShown({ &home }, false);
    // A page that lets what is below show through covers nothing.
    expectShown({ &editor, &card }, true);
    expectOverlayJustAbove(editor);

    auto& settings = open(true);
    expectShown({ &home, &editor, &card }, false);
    expectOverlayJustAbove(settings);

    settings.pop();
    // The page below covers in its turn.
    expectShown({ &editor, &card }, true);
    expectShown({ &home }, false);
    expectOverlayJustAbove(editor);

    // A covered page that leaves hidden stays hidden when the cover goes.
    auto& top = open(true);
    card.leaveKeepingMounted();
    top.pop();
    EXPECT_FALSE(card.isVisible());
    expectShown({ &editor }, true);

    editor.pop();
    expectShown({ &home }, true);
    expectOverlayJustAbove(home);

    // What its owner hid before the cover stays hidden after it.
    home.setVisible(false);
    open(true).pop();
    EXPECT_FALSE(home.isVisible());
    home.setVisible(true);

    // The navigator gone while a page covers the home leaves the home as it was given.
    open(true);
    EXPECT_FALSE(home.isVisible());
    navigator.reset();
    EXPECT_TRUE(home.isVisible());
}

} // namespace

namespace
{
using namespace tramelo::ui;

class NavigatorAfterExitTest : public tramelo::testing::MessageLoopTest
{
protected:
    void SetUp() override
    {
        MessageLoopTest::SetUp();
        previous = AnimationClock::setSource([this] { return nowMs; });
        navigator = std::make_unique<Navigator>();
        navigator->setBounds(0, 0, 400, 300);
    }
    void TearDown() override
    {
        navigator.reset();
        AnimationClock::setSource(previous);
        MessageLoopTest::TearDown();
    }

    RouteResult<int> pushAnsweringAfterExit()
    {
        Route::Options o;
        o.enterMs = 0;
        o.exitMs = 100;
        return navigator->push<int>(std::make_unique<Route>(std::make_unique<juce::Component>(), o), Navigator::Answer::afterExit);
    }

    ScopedMediaSettings motion { MediaSettings::withReducedMotion(false) };
    double nowMs = 0.0;
    AnimationClock::Source previous;
    std::unique_ptr<Navigator> navigator;
};

TEST_F(NavigatorAfterExitTest, TheValueWaitsForTheEndOfTheExit)
{
    auto result = pushAnsweringAfterExit();
    int routesAtAnswer = -1;
    result.then([&](std::optional<int>) { routesAtAnswer = navigator->getNumRoutes(); });
    auto* route = navigator->currentRoute();
    route->pop(4);
    EXPECT_FALSE(result.isComplete()) << "popped, still leaving";
    EXPECT_EQ(navigator->currentRoute(), nullptr);
    nowMs = 100.0;
    ASSERT_TRUE(pumpUntil([&] { return result.isComplete(); }));
    EXPECT_EQ(result.get(), 4);
    EXPECT_EQ(routesAtAnswer, 1) << "answered before the route is removed";
}

TEST_F(NavigatorAfterExitTest, ANavigatorGoneMidExitStillAnswersNone)
{
    auto open = pushAnsweringAfterExit();
    auto leaving = pushAnsweringAfterExit();
    navigator->currentRoute()->pop(9);
    navigator.reset();
    ASSERT_TRUE(open.isComplete());
    EXPECT_FALSE(open.get().has_value());
    ASSERT_TRUE(leaving.isComplete());
    EXPECT_EQ(leaving.get(), 9) << "its value was given; only the animation was cut short";
}

} // namespace
