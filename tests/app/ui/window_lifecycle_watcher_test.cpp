/*
 * Shows, hides, moves and resizes a real desktop window and checks what an AppLifecycle observer
 * hears of it. FollowingView holds the watcher and refreshes it on every hierarchy change; the
 * fixture's observer appends each state to states and counts metrics changes, and the tests
 * compare those records after each step.
 */
#include "app/ui/window_lifecycle_watcher.h"

#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace tramelo
{
namespace
{

using ui::AppLifecycleState;

// A view that follows its window, as the editor's screen does.
class FollowingView final : public juce::Component
{
public:
    explicit FollowingView(ui::AppLifecycle& lifecycle) : watcher(lifecycle, *this) {}
    // JUCE calls this also when a parent window is added to or removed from the desktop, so the
    // watcher learns of both without a call from the test.
    void parentHierarchyChanged() override { watcher.refresh(); }

private:
    ui::WindowLifecycleWatcher watcher;
};

class WindowLifecycleWatcherTest : public testing::XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        window.setBounds(20, 20, 300, 200);
        window.addAndMakeVisible(view);
        observation = lifecycle.addObserver({ [this](AppLifecycleState state) { states.push_back(state); },
                                              [this] { ++metricsChanges; } });
    }

    void TearDown() override
    {
        // The window leaves the desktop before the base fixture tears down, the reverse of SetUp.
        window.removeFromDesktop();
        XvfbWindowTest::TearDown();
    }

    ui::AppLifecycle lifecycle;
    std::vector<AppLifecycleState> states;
    int metricsChanges = 0;
    ui::AppLifecycle::Observation observation;
    // Declared after lifecycle, which its watcher uses, so it is destroyed first.
    FollowingView view { lifecycle };
    juce::Component window;
};

TEST_F(WindowLifecycleWatcherTest, TheApplicationIsResumedWhileItsWindowIsShown)
{
    EXPECT_FALSE(lifecycle.state().has_value()) << "a view on no window tells nothing";
    EXPECT_TRUE(lifecycle.isResumed()) << "unknown counts as resumed";

    window.setVisible(true);
    window.addToDesktop(0);
    EXPECT_EQ(states, std::vector<AppLifecycleState> { AppLifecycleState::resumed });

    window.setVisible(false);
    window.setVisible(true);
    EXPECT_EQ(states, (std::vector<AppLifecycleState> { AppLifecycleState::resumed, AppLifecycleState::hidden,
                                                        AppLifecycleState::resumed }));
    EXPECT_TRUE(lifecycle.isResumed());

    // Showing the window may already have counted changes, so the checks are relative.
    const int before = metricsChanges;
    window.setTopLeftPosition(40, 40);
    EXPECT_EQ(metricsChanges, before) << "a move changes no metrics";
    window.setSize(320, 240);
    EXPECT_EQ(metricsChanges, before + 1);
}

TEST_F(WindowLifecycleWatcherTest, AViewMovedIntoAnotherWindowFollowsIt)
{
    window.setVisible(true);
    window.addToDesktop(0);
    juce::Component other;
    other.setBounds(400, 20, 200, 200);
    other.addToDesktop(0);

    other.addAndMakeVisible(view);
    EXPECT_EQ(states.back(), AppLifecycleState::hidden) << "the new window is not shown";
    window.setVisible(false);
    window.setVisible(true);
    EXPECT_EQ(states.back(), AppLifecycleState::hidden) << "the old window is no longer watched";
    other.setVisible(true);
    EXPECT_EQ(states.back(), AppLifecycleState::resumed);
    // view is a fixture member and outlives other, so it is taken out before other is destroyed.
    other.removeChildComponent(&view);
    other.removeFromDesktop();
}

} // namespace
} // namespace tramelo
