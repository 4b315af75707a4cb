#include "app/ui/visibility_watch.h"

#include "tests/support/message_loop_fixture.h"

namespace tramelo::testing
{
namespace
{

// What the watched view would see with isVisible up its chain: a view
// mounted under a hidden page hears when the page is shown, and after a move
// hears of its new parents and no longer of its old ones.
class VisibilityWatchTest : public MessageLoopTest
{
protected:
    bool visibleUpTheChain() const
    {
        for (const juce::Component* c = &view; c != nullptr; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return true;
    }

    juce::Component page, slot, otherPage, view;
    int calls = 0;
    bool lastSeen = false;
};

TEST_F(VisibilityWatchTest, AViewHearsOfEveryParentShownOrHiddenAndOfItsMoves)
{
    page.addChildComponent(slot); // hidden
    slot.setVisible(true);
    slot.addAndMakeVisible(view);
    ui::VisibilityWatch watch(view, [&] {
        ++calls;
        lastSeen = visibleUpTheChain();
    });

    page.setVisible(true);
    EXPECT_EQ(calls, 1) << "the page shown: two levels up";
    EXPECT_TRUE(lastSeen);
    slot.setVisible(false);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(lastSeen);
    slot.setVisible(true);
    view.setVisible(false);
    EXPECT_EQ(calls, 4) << "its own visibility too";
    view.setVisible(true);

    // Moved under another page: the move is news (its leaving and its
    // arriving), then only the new parents count.
    calls = 0;
    otherPage.addChildComponent(view);
    EXPECT_GE(calls, 1);
    EXPECT_FALSE(lastSeen) << "the other page is hidden";
    calls = 0;
    page.setVisible(false);
    EXPECT_EQ(calls, 0) << "the old page is no longer watched";
    otherPage.setVisible(true);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(lastSeen);

    // A parent deleted meanwhile leaves nothing dangling.
    {
        juce::Component holder;
        holder.setVisible(true);
        otherPage.addAndMakeVisible(holder);
        holder.addAndMakeVisible(view);
    }
    calls = 0;
    otherPage.setVisible(false);
    view.setVisible(false);
    EXPECT_EQ(calls, 1) << "only its own change: it has no parent now";
}

TEST_F(VisibilityWatchTest, AWatchWithoutACallbackIsRefused)
{
    EXPECT_THROW(ui::VisibilityWatch(view, {}), std::invalid_argument);
}

} // namespace
} // namespace tramelo::testing
