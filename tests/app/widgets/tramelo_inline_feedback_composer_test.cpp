/*
 * Runs the feedback composer against a sender that records each call in `sent` and answers with a
 * Completer's task, so that the test decides when and how a send ends. A test calls submit(),
 * which sets the text, starts handleSubmit and settles, then completes or fails the newest reply
 * and settles again before it looks at the label, the text and the notice. The accessibility tests
 * build a composer of their own in a real window instead. Tests that switch the language put
 * English back as they end, since the language is global and would carry over into the next test.
 */
#include "app/widgets/tramelo_inline_feedback_composer.h"

#include "app/helpers/telemetry/feedback_service.h"
#include "app/ui/tr.h"
#include "app/widgets/app_snack_bar_content.h"
#include "embedding/async/completer.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/expect_refused.h"
#include "tests/support/reader_action.h"
#include "tests/support/xvfb_window_fixture.h"

#include <deque>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

// One call of the composer's submit callback. The callback fills it by position, so the fields
// keep the order of the callback's parameters.
struct Sent
{
    FeedbackCategory category;
    std::string message;
    bool allowEmailContact;
};

// Holds a composer whose callback writes into this fixture. The callback captures `this`, so the
// composer is released in TearDown, while `sent` and `replies` still exist.
class InlineFeedbackComposerTest : public tramelo::testing::KitTest
{
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        composer = std::make_unique<TrameloInlineFeedbackComposer>(
            [this](FeedbackCategory category, std::string message, bool allow) {
                sent.push_back({ category, std::move(message), allow });
                // The reply goes into the deque before its task is handed out. Adding at the back
                // of a deque leaves the older elements where they are, so a reply still being
                // awaited does not move, as it could in a growing vector.
                replies.emplace_back("feedback", false);
                return replies.back().task();
            },
            false);
        home.addAndMakeVisible(*composer);
        // The height is the one the composer asks for at the same width of 600 that it is given.
        composer->setBounds(0, 0, 600, static_cast<int>(composer->getPreferredHeight(600.0f)));
    }

    void TearDown() override
    {
        // A component takes itself out of its parent when destroyed, so this comes before the base
        // fixture takes down its own state.
        composer.reset();
        KitTest::TearDown();
    }

    // Returns the submission's task so that a test can look at its outcome. After settle() the
    // send has reached the callback and waits for its reply. Text that cleans down to nothing adds
    // neither a Sent nor a reply.
    async::Task<> submit(const juce::String& text)
    {
        composer->getMessageEditor().setText(text);
        auto task = composer->handleSubmit();
        settle();
        return task;
    }

    // Reads the message of the snack bar now shown. It is empty when there is none or when the
    // content is of another type, since the cast then gives null.
    juce::String notice()
    {
        auto* content = dynamic_cast<AppSnackBarContent*>(messenger.getCurrentContent());
        return content != nullptr ? content->getMessage() : juce::String();
    }

    std::unique_ptr<TrameloInlineFeedbackComposer> composer;
    // Cases that loop clear this first, so that sizes and `sent[0]` speak of the current case
    // alone.
    std::vector<Sent> sent;
    // The last element answers the latest send. back() is valid only after a send has happened.
    std::deque<async::Completer<void>> replies;
};

TEST_F(InlineFeedbackComposerTest, WhatReachesTheOwner)
{
    struct Case
    {
        const char* name;
        juce::String typed;
        FeedbackCategory kind;
        // No value means that the callback must not be called at all.
        std::optional<std::string> expected;
    };
    // In "cleaned", the outer spaces, the space before the line break and the control character
    // go, and the four line breaks in a row shrink to two, which leaves one blank line:
    // "Loop\n\nbreaks". In "too long", 2000 letters arrive as the first 1500.
    const Case cases[] = {
        { "only spaces and line breaks", "  \n\r\n \n ", FeedbackCategory::feedback, std::nullopt },
        { "cleaned", "  Loop \r\n\n\n\nbreaks\x01 ", FeedbackCategory::feedback, "Loop\n\nbreaks" },
        { "a bug report", "It crashed", FeedbackCategory::bugReport, "It crashed" },
        { "too long", juce::String::repeatedString("a", 2000), FeedbackCategory::feedback, std::string(1500, 'a') },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sent.clear();
        composer->setKind(c.kind);
        auto task = submit(c.typed);
        if (! c.expected.has_value())
        {
            // No reply exists to complete here. The composer must also not be left busy, or the
            // next case's submit would be ignored.
            EXPECT_TRUE(sent.empty());
            EXPECT_FALSE(composer->isSubmitting());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].message, *c.expected);
        EXPECT_EQ(sent[0].category, c.kind);
        // Ends this send, because a composer that is still sending ignores the next submit.
        replies.back().complete();
        settle();
    }
}

// A success clears what was sent; what the user wrote while it was being
// sent was never sent, and stays.
TEST_F(InlineFeedbackComposerTest, ASuccessKeepsWhatWasWrittenDuringTheSend)
{
    // The text is cleared only if it still equals what was sent. In "added to" the whole text
    // stays, including the first line that did go out.
    const struct
    {
        const char* name;
        juce::String during; // none: left alone while sending
        juce::String after;
    } cases[] = {
        { "left alone", {}, {} },
        { "added to", "The export hangs\nAlso on undo", "The export hangs\nAlso on undo" },
        { "replaced", "Another thing", "Another thing" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sent.clear();
        auto task = submit("The export hangs");
        ASSERT_EQ(sent.size(), 1u);
        // For "left alone" the editor keeps "The export hangs" until the reply comes, and is then
        // emptied.
        if (c.during.isNotEmpty())
            composer->getMessageEditor().setText(c.during);
        replies.back().complete();
        settle();
        ASSERT_TRUE(task.isDone());
        EXPECT_EQ(composer->getMessageEditor().getText(), c.after);
        // The thanks shows in all three cases, so it does not depend on whether the text was
        // cleared.
        EXPECT_EQ(composer->getSubmitLabel(), "Thank you for the feedback!");
    }
}

// Submit is pressed from the keyboard as any other control is: Return or
// Space, with Shift too, while Ctrl, Alt or Command make a shortcut that
// sends nothing.
TEST_F(InlineFeedbackComposerTest, SubmitTakesThePressKeysAndLeavesShortcuts)
{
    using juce::KeyPress;
    using juce::ModifierKeys;
    const struct
    {
        const char* name;
        KeyPress key;
        bool sends;
    } cases[] = {
        { "Return", KeyPress(KeyPress::returnKey), true },
        { "Space", KeyPress(KeyPress::spaceKey), true },
        { "Shift+Return", KeyPress(KeyPress::returnKey, ModifierKeys::shiftModifier, 0), true },
        { "Ctrl+Return", KeyPress(KeyPress::returnKey, ModifierKeys::ctrlModifier, 0), false },
        { "Alt+Return", KeyPress(KeyPress::returnKey, ModifierKeys::altModifier, 0), false },
        { "Command+Space", KeyPress(KeyPress::spaceKey, ModifierKeys::commandModifier, 0), false },
        { "another key", KeyPress('a'), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        sent.clear();
        // Set again for each key, because a successful send empties the editor and an empty
        // message would send nothing whatever the key.
        composer->getMessageEditor().setText("Love the new mixer");
        EXPECT_EQ(composer->getSubmitSurface().keyPressed(c.key), c.sends) << "a key it does not take goes on to its parents";
        settle();
        EXPECT_EQ(sent.size(), c.sends ? 1u : 0u);
        // Only keys that send leave a reply. Completing it frees the composer for the next key,
        // and clearing the deque keeps this check true to the current case.
        if (! replies.empty())
        {
            replies.back().complete();
            settle();
            replies.clear();
        }
    }
}

// Its Submit is always shown: without somewhere to send to it would answer nothing.
TEST_F(InlineFeedbackComposerTest, IsRefusedWithoutItsSubmit)
{
    tramelo::testing::expectRefusedWithout("its submit", [] { TrameloInlineFeedbackComposer unsent(nullptr, false); });
}

// The first check runs before any setKind, so it also fixes the hint a new composer starts with.
TEST_F(InlineFeedbackComposerTest, TheHintFollowsTheKind)
{
    EXPECT_EQ(composer->getMessageEditor().getTextToShowWhenEmpty(), "Tell us what is working, missing, or would make this better.");
    composer->setKind(FeedbackCategory::bugReport);
    EXPECT_EQ(composer->getMessageEditor().getTextToShowWhenEmpty(), "Describe the bug, what you expected, and what happened.");
}

// The consent is a tick the user sets: assistive tools, which reach only
// what a window shows, read it as a toggle named by its text in the language
// in force, with its state after each flip, whether a tap or the reader's
// own action made it.
class InlineFeedbackComposerReaderTest : public tramelo::testing::XvfbWindowTest
{
};

TEST_F(InlineFeedbackComposerReaderTest, TheConsentTellsWhetherItIsTicked)
{
    TrameloInlineFeedbackComposer composer([](FeedbackCategory, std::string, bool) -> async::Task<> { co_return; }, false);
    composer.setBounds(0, 0, 600, static_cast<int>(composer.getPreferredHeight(600.0f)));
    ASSERT_TRUE(showWindow(composer));
    // JUCE gives a handler only to a component in a window, hence showWindow first. The pointer is
    // used to the end of the test, past retranslate(), so the row has to keep the same handler.
    auto* handler = composer.getConsentRow().getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ(handler->getTitle(), "Allow Tramelo to respond by email.");

    struct Step
    {
        const char* name;
        std::function<void()> flip;
        bool ticked;
    };
    // The steps build on each other: each flips the state the one before left, so ticked runs
    // false, true, false, true. The first has no flip, and calling an empty std::function would
    // throw, so the loop tests for it.
    const Step steps[] = {
        { "at first", {}, false },
        { "a tap", [&] { composer.toggleEmailContact(); }, true },
        { "the reader's toggle", tramelo::testing::readerDoes(handler, juce::AccessibilityActionType::toggle), false },
        { "the reader's press", tramelo::testing::readerDoes(handler, juce::AccessibilityActionType::press), true },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        if (step.flip)
            step.flip();
        const auto state = handler->getCurrentState();
        EXPECT_TRUE(state.isCheckable());
        EXPECT_EQ(state.isChecked(), step.ticked);
        EXPECT_EQ(composer.allowsEmailContact(), step.ticked);
    }

    ui::Translation::setLanguage("ko");
    composer.retranslate();
    // Alone this would also pass if tr gave the English text back, which the next check rules out.
    EXPECT_EQ(handler->getTitle(), ui::tr("Allow Tramelo to respond by email."));
    EXPECT_NE(handler->getTitle(), "Allow Tramelo to respond by email.") << "no Korean name";
    ui::Translation::setLanguage("en");
}

// The submit surface is drawn as a button: readers meet a button named by
// its label, whose press sends as a tap does.
TEST_F(InlineFeedbackComposerReaderTest, TheSubmitSurfaceIsAButtonReadersPress)
{
    std::vector<std::string> sentMessages;
    // Declared before the composer, as `sentMessages` is, so both outlive the callback that refers
    // to them.
    async::Completer<void> reply("feedback", false);
    TrameloInlineFeedbackComposer composer(
        [&](FeedbackCategory, std::string message, bool) {
            sentMessages.push_back(std::move(message));
            return reply.task();
        },
        false);
    composer.setBounds(0, 0, 600, static_cast<int>(composer.getPreferredHeight(600.0f)));
    ASSERT_TRUE(showWindow(composer));
    auto* handler = composer.getSubmitSurface().getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(handler->getTitle(), "Submit");

    composer.getMessageEditor().setText("Love the new mixer");
    ASSERT_TRUE(handler->getActions().invoke(juce::AccessibilityActionType::press));
    // Waits on the message loop, so the press may start the send at once or a little later.
    ASSERT_TRUE(pumpUntil([&] { return composer.isSubmitting(); }));
    EXPECT_EQ(sentMessages, std::vector<std::string> { "Love the new mixer" });
    EXPECT_EQ(handler->getTitle(), "Sending...");
    reply.complete();
    ASSERT_TRUE(pumpUntil([&] { return ! composer.isSubmitting(); }));
    EXPECT_EQ(handler->getTitle(), "Thank you for the feedback!");
}

// The label reads "Submit" until the first success, whose thanks then stays:
// over a later send and over its failure too, which the notice tells and whose
// text stays to send again.
TEST_F(InlineFeedbackComposerTest, TheThanksStaysFromTheFirstSuccessOn)
{
    const auto expectLabel = [this](const juce::String& label) {
        EXPECT_EQ(composer->getSubmitLabel(), label);
        EXPECT_EQ(composer->getSubmitSurface().getTitle(), label) << "readers hear the label";
    };
    // One exception serves both rejected sends below. Its message has no status number and reaches
    // the notice word for word.
    const auto rejected = std::make_exception_ptr(FeedbackStateError("Feedback service is temporarily unavailable. Please try again in a moment."));

    auto failedFirst = submit("The export hangs");
    expectLabel("Sending...");
    replies.back().fail(rejected);
    settle();
    expectLabel("Submit");
    EXPECT_EQ(composer->getMessageEditor().getText(), "The export hangs") << "kept to send again";
    EXPECT_EQ(notice(), "Feedback service is temporarily unavailable. Please try again in a moment.");
    ASSERT_TRUE(failedFirst.isDone());
    EXPECT_FALSE(failedFirst.outcome().succeeded()) << "the failure is passed on";

    composer->toggleEmailContact();
    sent.clear();
    auto first = submit("Love the new mixer");
    expectLabel("Sending...");
    composer->handleSubmit(); // a second tap while sending is ignored
    settle();
    EXPECT_EQ(sent.size(), 1u);
    // The consent was ticked just before this send and travels with it.
    EXPECT_TRUE(sent[0].allowEmailContact);
    replies.back().complete();
    settle();
    expectLabel("Thank you for the feedback!");
    EXPECT_TRUE(composer->getMessageEditor().getText().isEmpty());
    EXPECT_TRUE(composer->allowsEmailContact()) << "the consent stays";

    auto later = submit("The export hangs");
    EXPECT_TRUE(composer->isSubmitting());
    expectLabel("Thank you for the feedback!");
    replies.back().fail(rejected);
    settle();
    ASSERT_TRUE(later.isDone());
    EXPECT_FALSE(later.outcome().succeeded()) << "the failure is passed on";
    expectLabel("Thank you for the feedback!");
    EXPECT_EQ(composer->getMessageEditor().getText(), "The export hangs") << "kept to send again";
    EXPECT_EQ(notice(), "Feedback service is temporarily unavailable. Please try again in a moment.");

    // A failure that carries its status is told in the user's language around it.
    ui::Translation::setLanguage("ja");
    composer->retranslate();
    auto third = submit("The export hangs");
    // Unlike the message above, this one carries a status: the sentence around it is translated
    // and the number 429 is kept.
    replies.back().fail(std::make_exception_ptr(FeedbackStateError("Feedback submission failed (429).")));
    settle();
    EXPECT_EQ(notice(), juce::String::fromUTF8("フィードバックを送信できませんでした (429)。"));
    expectLabel(ui::tr("Thank you for the feedback!"));
    EXPECT_NE(composer->getSubmitLabel(), "Thank you for the feedback!") << "no Japanese thanks";
    // Only EXPECT checks follow the switch to Japanese, so a failed one does not skip this line.
    ui::Translation::setLanguage("en");
}

} // namespace
