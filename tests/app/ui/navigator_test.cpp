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

TEST_F(NavigatorTest, RootIsTheOutermostNavigator)
{
    Navigator inner;
    juce::Component leaf;
    navigator->addChildComponent(inner);
    inner.addChildComponent(leaf);
    EXPECT_EQ(Navigator::of(leaf), &inner);
    EXPECT_EQ(Navigator::rootOf(leaf), navigator.get());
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
