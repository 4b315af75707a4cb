// The editor in a window of its own on a private X server, on an engine that
// does not start: the recovery card that comes up over it takes the keys from
// the timeline behind it and keeps them on its two buttons.
#include "app/screens/audio_editor/audio_editor_screen.h"

#include "app/widgets/audio_startup_recovery_card.h"
#include "tests/app/screens/audio_editor/editor_screen_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/heard_announcements.h"
#include "tests/support/xvfb_window_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using tramelo::testing::findViewWithId;

namespace tramelo
{
namespace
{

class RecoveryCardWindowTest : public testing::XvfbFixtureTest<testing::EditorScreenTest>
{
protected:
    void SetUp() override
    {
        XvfbFixtureTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        writeProject({ "Drums" });
    }

    void TearDown() override
    {
        messenger.removeFromDesktop();
        EditorScreenTest::TearDown();
    }

    // The window shown and holding the keyboard, as the program's window is
    // when the editor opens in it.
    ::testing::AssertionResult showHoldingTheKeyboard()
    {
        messenger.setBounds(40, 40, 1440, 900);
        return showWindowHoldingTheKeyboard(messenger, [this](const std::function<bool()>& condition) { return pumpUntil(condition); });
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    static juce::String nameOf(const juce::Component* c) { return c != nullptr ? c->getComponentID() + " " + typeid(*c).name() : juce::String("nobody"); }

    // A key pressed on the window, as the keyboard presses it.
    bool press(const juce::KeyPress& key)
    {
        messenger.getPeer()->handleKeyPress(key);
        return settle();
    }
};

// The card first shows while the failed start-up is still finishing, with
// Retry disabled; the keys come to Retry once it can take them, after the
// first failure and after a Retry that fails again alike. As a live region
// it is heard once each time it comes up, the first time included.
TEST_F(RecoveryCardWindowTest, RetryHasTheKeysOnceTheCardCanBeUsed)
{
    testing::HeardAnnouncements heard;
    const auto cardText = juce::String("Audio couldn't start. Audio is unavailable, so this project has not loaded. "
                                       "Your saved project remains unchanged.");
    ASSERT_TRUE(showHoldingTheKeyboard());
    engine.held = { "initialise" };
    auto& editor = open(false);
    ASSERT_TRUE(focused() == &messenger || messenger.isParentOf(focused())) << "the window has the keys while the editor starts";
    engine.held.clear();
    engine.fixedReplies["initialise"] = platformError();
    engine.releaseHeld(platformError());

    for (const auto* attempt : { "after the first failure", "after a Retry that failed again" })
    {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(finish(editor.getState().editorSessionCompletion()).succeeded());
        ASSERT_TRUE(settle());
        auto* card = editor.recoveryCard();
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(card->isShowing());
        auto* retry = dynamic_cast<juce::Button*>(findViewWithId(*card, AudioStartupRecoveryCard::retryId));
        ASSERT_NE(retry, nullptr);
        ASSERT_TRUE(retry->isEnabled());
        EXPECT_TRUE(pumpUntil([&] { return focused() == retry; })) << "the keys are with " << nameOf(focused());
        EXPECT_EQ(std::count(heard.texts.begin(), heard.texts.end(), cardText), 1);

        heard.texts.clear();
        const auto starts = engine.callsOf("initialise").size();
        retry->triggerClick();
        ASSERT_TRUE(settle());
        ASSERT_GT(engine.callsOf("initialise").size(), starts) << "Retry starts again";
    }
}

// The card holds the keys as a modal view does: Tab and Shift+Tab go from
// one of its buttons to the other, never to the editor behind it, whether
// the buttons sit side by side or stacked.
TEST_F(RecoveryCardWindowTest, TabMovesBetweenTheCardsButtonsOnly)
{
    struct Case
    {
        const char* layout;
        int windowWidth;
    };
    const Case cases[] = { { "side by side", 1440 }, { "stacked", 320 } };
    ASSERT_TRUE(showHoldingTheKeyboard());
    engine.fixedReplies["initialise"] = platformError();
    auto& editor = open();
    auto* card = editor.recoveryCard();
    ASSERT_NE(card, nullptr);
    auto* retry = findViewWithId(*card, AudioStartupRecoveryCard::retryId);
    auto* back = findViewWithId(*card, AudioStartupRecoveryCard::backId);
    const juce::KeyPress tab(juce::KeyPress::tabKey);
    const juce::KeyPress shiftTab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.layout);
        messenger.setSize(c.windowWidth, 900);
        ASSERT_TRUE(settle());
        ASSERT_EQ(card->buttonArea().getWidth() >= AudioStartupRecoveryCard::sideBySideMinimumWidth, c.windowWidth == 1440);
        retry->grabKeyboardFocus();
        ASSERT_EQ(focused(), retry);
        const std::pair<const juce::KeyPress*, juce::Component*> steps[] = { { &tab, back }, { &tab, retry }, { &shiftTab, back },
                                                                              { &shiftTab, retry } };
        for (const auto& [key, expected] : steps)
        {
            ASSERT_TRUE(press(*key));
            EXPECT_EQ(focused(), expected) << "the keys went to " << nameOf(focused()) << " after " << key->getTextDescription();
        }
    }
}

} // namespace
} // namespace tramelo
