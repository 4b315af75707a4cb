#include "app/ui/pass_through_ignore_pointer.h"

#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo::ui
{
namespace
{
// A page with a view beneath and the wrapper over it, both filling the page.
struct Stack
{
    Stack()
    {
        page.setBounds(0, 0, 200, 100);
        page.setVisible(true);
        page.addAndMakeVisible(beneath);
        page.addAndMakeVisible(wrapper);
        beneath.setBounds(page.getLocalBounds());
        wrapper.setBounds(page.getLocalBounds());
        wrapper.setContent(&child);
    }
    ~Stack() { wrapper.setContent(nullptr); }

    juce::Component* hitAt(float x, float y) { return page.getComponentAt(juce::Point<float>(x, y)); }

    juce::Component page, beneath, child;
    PassThroughIgnorePointer wrapper;
};

// Components made outside a JUCE initialiser set up the desktop's
// singletons without a display; they would outlive the test and break later
// whole-window tests in the same run.
class PassThroughIgnorePointerTest : public tramelo::testing::MessageLoopTest
{
};

TEST_F(PassThroughIgnorePointerTest, FlagOrNotifierLetPressesReachWhatLiesBeneath)
{
    struct Case
    {
        bool ignoring;
        bool hasNotifier;
        bool notifierValue;
        bool reachesChild;
    };
    const Case cases[] = {
        { false, false, false, true }, { true, false, false, false }, { false, true, false, true },
        { false, true, true, false },  { true, true, false, false },   { true, true, true, false },
    };
    for (const auto& c : cases)
    {
        Stack stack;
        stack.wrapper.setIgnoring(c.ignoring);
        if (c.hasNotifier)
            stack.wrapper.setNotifier(std::make_shared<ValueNotifier<bool>>(c.notifierValue));
        EXPECT_EQ(stack.hitAt(50, 50), c.reachesChild ? &stack.child : &stack.beneath)
            << "ignoring " << c.ignoring << ", notifier " << c.hasNotifier << "/" << c.notifierValue;
    }
}

TEST_F(PassThroughIgnorePointerTest, FollowsTheNotifiersCurrentValueAndItsReplacement)
{
    Stack stack;
    auto blocking = std::make_shared<ValueNotifier<bool>>(false);
    stack.wrapper.setNotifier(blocking);
    EXPECT_EQ(stack.hitAt(10, 10), &stack.child);

    blocking->setValue(true);
    EXPECT_EQ(stack.hitAt(10, 10), &stack.beneath);

    // A rebuild hands over another notifier; the old one no longer counts.
    stack.wrapper.setNotifier(std::make_shared<ValueNotifier<bool>>(false));
    EXPECT_EQ(stack.hitAt(10, 10), &stack.child);
    stack.wrapper.setNotifier(nullptr);
    EXPECT_EQ(stack.hitAt(10, 10), &stack.child);
}

TEST_F(PassThroughIgnorePointerTest, WrapperNeverAbsorbsPressesOutsideItsChild)
{
    Stack stack;
    stack.child.setBounds(0, 0, 50, 50); // the child lays itself out smaller
    EXPECT_EQ(stack.hitAt(20, 20), &stack.child);
    EXPECT_EQ(stack.hitAt(150, 80), &stack.beneath);

    stack.wrapper.setBounds(0, 0, 120, 60);
    EXPECT_EQ(stack.child.getBounds(), stack.wrapper.getLocalBounds());
}

} // namespace
} // namespace tramelo::ui
