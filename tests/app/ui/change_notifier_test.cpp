/*
 * Checks when listeners registered with listen() are called and let go, and how find() looks for a
 * service upwards from a component through its parents. In the notifier tests the returned
 * Subscription decides how long a listener stays, so each one is kept in a variable whose scope or
 * reset matters.
 */
#include "app/ui/change_notifier.h"
#include "app/ui/service_tree.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using namespace tramelo::ui;

TEST(ChangeNotifierTest, ListenersStayWhileTheirSubscriptionLives)
{
    ValueNotifier<int> value(1);
    int calls = 0;
    {
        // The inner braces end sub before setValue(3), so calls stays at 1 although the value
        // changes.
        auto sub = value.listen([&] { ++calls; });
        value.setValue(2);
        value.setValue(2); // unchanged: no notice
        EXPECT_EQ(calls, 1);
    }
    value.setValue(3);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(value.hasListeners());
}

TEST(ChangeNotifierTest, ListenerMayUnsubscribeAnotherDuringANotice)
{
    ChangeNotifier n;
    ChangeNotifier::Subscription second;
    int firstCalls = 0, secondCalls = 0;
    // Runs before the second listener and drops it in mid-notice, so secondCalls must stay 0
    // although both were registered when the notice began.
    auto first = n.listen([&] { ++firstCalls; second.reset(); });
    second = n.listen([&] { ++secondCalls; });
    n.notifyListeners();
    EXPECT_EQ(firstCalls, 1);
    EXPECT_EQ(secondCalls, 0);
}

TEST(ChangeNotifierTest, SubscriptionOutlivingItsNotifierIsHarmless)
{
    // What the listener holds goes with its notifier: a subscription keeps nothing alive.
    const auto held = std::make_shared<int>(0);
    ChangeNotifier::Subscription sub;
    {
        ChangeNotifier n;
        sub = n.listen([held] { ++*held; });
        n.notifyListeners();
        EXPECT_EQ(held.use_count(), 2);
    }
    EXPECT_EQ(held.use_count(), 1);
    sub.reset();
    // Resetting an already empty subscription must do nothing.
    sub.reset();
    EXPECT_EQ(*held, 1);
}

struct Clock
{
    int now = 5;
};

TEST(ServiceTreeTest, NearestProviderWins)
{
    ServiceTree outer, inner;
    juce::Component leaf;
    outer.addChildComponent(inner);
    inner.addChildComponent(leaf);
    outer.provide(std::make_shared<Clock>(Clock { 1 }));
    EXPECT_EQ(ServiceTree::find<Clock>(leaf)->now, 1);
    inner.provide(std::make_shared<Clock>(Clock { 2 }));
    EXPECT_EQ(ServiceTree::find<Clock>(leaf)->now, 2);
    EXPECT_EQ(ServiceTree::find<int>(leaf), nullptr);
    juce::Component loose;
    EXPECT_EQ(ServiceTree::find<Clock>(loose), nullptr);
}

} // namespace
