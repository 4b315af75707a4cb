/*
 * Checks two wrappers around editor controls: one makes a control inert in a read-only project,
 * the other keeps a control from taking the keyboard focus and from being pressed with the space
 * key. Both take ownership of the control and return a component, so the tests keep raw pointers
 * to look at what is inside.
 */
#include "app/screens/audio_editor/frame/editor_control_wrappers.h"

#include "tests/support/message_loop_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{

class EditorControlWrappersTest : public testing::MessageLoopTest
{
};

TEST_F(EditorControlWrappersTest, AReadOnlyProjectsControlIsInertAndHalfTransparent)
{
    auto editable = std::make_unique<juce::TextButton>("Add");
    auto* button = editable.get();
    auto same = readOnlyEditingControl(std::move(editable), true);
    EXPECT_EQ(same.get(), button) << "an editable project keeps the control itself";

    juce::Component window;
    window.setBounds(0, 0, 200, 100);
    auto inert = readOnlyEditingControl(std::move(same), false);
    window.addAndMakeVisible(*inert);
    inert->setBounds(10, 10, 80, 40);
    // Half of 255 is 127.5, which a byte cannot hold, so the check allows one step of 1/255.
    EXPECT_NEAR(inert->getAlpha(), 0.5f, 1.0f / 255.0f) << "stored as a byte";
    EXPECT_FALSE(button->isEnabled()) << "announced as unavailable";
    // The point is the centre of the wrapper, which covers 10 to 90 across and 10 to 50 down. The
    // window itself may be hit there, but not the wrapper's contents.
    auto* hit = window.getComponentAt(50, 30);
    EXPECT_TRUE(hit != button && (hit == nullptr || ! inert->isParentOf(hit))) << "a press reaches nothing of it";
    EXPECT_EQ(button->getBounds(), juce::Rectangle<int>(0, 0, 80, 40));
}

TEST_F(EditorControlWrappersTest, AGuardedControlTakesNoFocusAndSwallowsAPlainSpace)
{
    auto row = std::make_unique<juce::Component>();
    juce::ToggleButton loop("Loop");
    auto* inner = &loop;
    row->addChildComponent(loop);
    inner->setWantsKeyboardFocus(true);
    row->setWantsKeyboardFocus(true);
    auto* rowPointer = row.get();
    auto guarded = suppressDesktopSpaceActivation(std::move(row));
    auto& guard = static_cast<EditorSpaceActivationGuard&>(*guarded);

    // Covers the guard, the control given to it and a child nested inside that control, so the
    // whole tree must be out of the focus order.
    for (auto* c : { static_cast<juce::Component*>(&guard), rowPointer, static_cast<juce::Component*>(inner) })
    {
        EXPECT_FALSE(c->getWantsKeyboardFocus());
        EXPECT_FALSE(c->getMouseClickGrabsKeyboardFocus());
    }

    struct Case
    {
        juce::KeyPress key;
        bool swallowed;
    };
    // Only the space key without modifiers is swallowed; other keys and combinations stay free for
    // the handlers further up.
    const Case cases[] = {
        { juce::KeyPress(juce::KeyPress::spaceKey), true },
        { juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0), false },
        { juce::KeyPress(juce::KeyPress::spaceKey, juce::ModifierKeys::commandModifier, 0), false },
        { juce::KeyPress(juce::KeyPress::returnKey), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(guard.keyPressed(c.key), c.swallowed) << c.key.getTextDescription();

    // A control added later is kept from the focus too.
    auto* later = new juce::TextButton("Later");
    later->setWantsKeyboardFocus(true);
    guard.addChildComponent(later);
    EXPECT_FALSE(later->getWantsKeyboardFocus());
    // A JUCE parent does not own its children, so the test deletes the button, whose destructor
    // takes it out of the guard.
    delete later;
}

} // namespace
} // namespace tramelo
