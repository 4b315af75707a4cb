// What a person types reaches a field as the characters they typed: accented
// Latin, Hangul and kana too, not only ASCII, and the words an input method
// composes.
#include "tests/support/x_input.h"

#include <juce_core/juce_core.h>
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"


namespace tramelo
{
namespace
{
class TypedTextWindowTest : public testing::XvfbWindowTest
{
protected:
    ::testing::AssertionResult showWithTheKeys(juce::TextEditor& field)
    {
        field.setBounds(0, 0, 400, 40);
        if (auto shown = showWindow(field); ! shown)
            return shown;
        field.grabKeyboardFocus();
        if (! pumpUntil([&] { return field.hasKeyboardFocus(false); }))
            return ::testing::AssertionFailure() << "the field never took the keys";
        return ::testing::AssertionSuccess();
    }
};

// Typed while the loop runs, as a person types. xdotool reads the text in
// the locale it is given.
juce::StringArray typing(std::initializer_list<juce::String> actions)
{
    juce::StringArray command { "env", "LC_ALL=C.UTF-8", "xdotool" };
    for (const auto& action : actions)
        command.add(action);
    return command;
}

TEST_F(TypedTextWindowTest, EveryTypedCharacterReachesTheField)
{
    if (! testing::XInput::isInstalled())
        GTEST_SKIP() << "xdotool is not installed";
    // Even in a session that names no locale, whose character set is ASCII.
    testing::ScopedEnvironment environment;
    environment.set("LC_ALL", "C");
    juce::TextEditor field;
    ASSERT_TRUE(showWithTheKeys(field));
    juce::ChildProcess typist;
    ASSERT_TRUE(typist.start(typing({ "type", "--", "a" }), 0));
    ASSERT_TRUE(pumpUntil([&] { return field.getText() == "a"; }));
    ASSERT_TRUE(typist.waitForProcessToFinish(10000));

    // Then a layout that has these keys, as when the user switches to one
    // while the program runs.
    const auto typed = juce::String::fromUTF8("\xC3\xA9\xED\x95\x9C\xE3\x81\x82\xD0\x96 b!");
    ASSERT_TRUE(xvfb.addKeysFor(typed.substring(0, 4)));
    ASSERT_TRUE(typist.start(typing({ "type", "--delay", "60", "--", typed }), 0));
    EXPECT_TRUE(pumpUntil([&] { return field.getText() == "a" + typed; })) << "the field holds \"" << field.getText() << "\"";
    typist.waitForProcessToFinish(10000);
}

// A Korean user's input method: uim's X server with its Hangul method,
// which composes a syllable from the Latin keys of the Korean layout.
class KoreanInputMethod
{
public:
    static bool isInstalled()
    {
        return juce::File("/usr/bin/uim-xim").existsAsFile() && juce::File("/usr/share/uim/byeoru.scm").existsAsFile();
    }

    // Started for the display DISPLAY names, with a home of its own so the
    // user's settings play no part; the program finds it through XMODIFIERS.
    // The server serves no one from the C locale, so it runs in a UTF-8
    // locale made for it.
    bool start()
    {
        juce::ChildProcess makeLocale;
        if (! makeLocale.start(juce::StringArray { "localedef", "-i", "en_US", "-f", "UTF-8", locale() }, 0)
            || ! makeLocale.waitForProcessToFinish(60000) || makeLocale.getExitCode() != 0)
            return false;
        // A Korean user's session: a UTF-8 locale, the method named.
        environment.set("LC_ALL", "C.UTF-8");
        environment.set("XMODIFIERS", "@im=uim");
        return server.start(juce::StringArray { "env", "HOME=" + juce::String(home.path().string()),
                                                "LOCPATH=" + juce::String(home.path().string()), "LC_ALL=en_US.UTF-8",
                                                "uim-xim", "--engine=byeoru" },
                            0);
    }

    // Ends the server, as when a user restarts their input method.
    void stop() { server.kill(); }

    ~KoreanInputMethod() { server.kill(); }

private:
    juce::String locale() const { return juce::String((home / "en_US.UTF-8").string()); }

    testing::TemporaryFolder home;
    testing::ScopedEnvironment environment;
    juce::ChildProcess server;
};

// The server outlives the window system (a base made first goes last), so
// the program closes its method while the server still answers.
class KoreanInputMethodHolder
{
protected:
    KoreanInputMethod inputMethod;
};

// Two fields in a window, the first with the keys, and the method up.
class ComposedTextWindowTest : protected KoreanInputMethodHolder, public TypedTextWindowTest
{
protected:
    void SetUp() override
    {
        TypedTextWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (! testing::XInput::isInstalled() || ! KoreanInputMethod::isInstalled())
            GTEST_SKIP() << "xdotool or uim-xim with its Hangul method is not installed";
        ASSERT_TRUE(inputMethod.start());
        ASSERT_TRUE(pumpUntil([&] { return xvfb.selectionHasOwner("@server=uim"); })) << "the input method never came up";
        window.setBounds(0, 0, 400, 80);
        window.addAndMakeVisible(first);
        window.addAndMakeVisible(second);
        first.setBounds(0, 0, 400, 40);
        second.setBounds(0, 40, 400, 40);
        ASSERT_TRUE(showWindow(window));
        first.grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return first.hasKeyboardFocus(false); }));
    }

    // Keys by their X names, sent one by one while the loop runs.
    ::testing::AssertionResult press(std::initializer_list<juce::String> keys)
    {
        juce::StringArray actions { "key", "--delay", "60" };
        for (const auto& key : keys)
            actions.add(key);
        juce::StringArray command { "env", "LC_ALL=C.UTF-8", "xdotool" };
        command.addArray(actions);
        if (! typist.start(command, 0))
            return ::testing::AssertionFailure() << "xdotool did not start";
        if (! pumpUntil([&] { return ! typist.isRunning(); }))
            return ::testing::AssertionFailure() << "xdotool never finished";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult holds(juce::TextEditor& field, const char* utf8)
    {
        const auto expected = juce::String::fromUTF8(utf8);
        if (pumpUntil([&] { return field.getText() == expected; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the field holds \"" << field.getText() << "\", not \"" << expected << "\"";
    }

    juce::Component window;
    juce::TextEditor first;
    juce::TextEditor second;
    juce::ChildProcess typist;
};

// Takes keys as shortcuts, as the timeline does.
struct ShortcutTaker : juce::Component
{
    ShortcutTaker() { setWantsKeyboardFocus(true); }

    bool keyPressed(const juce::KeyPress& key) override
    {
        typed << juce::String::charToString(key.getTextCharacter());
        return true;
    }

    juce::String typed;
};

TEST_F(ComposedTextWindowTest, WhatTheMethodComposesShowsInTheFieldAndItsCommitsStay)
{
    // Shift+Space turns Hangul on; g, k, s compose 한, shown before anything is committed.
    ASSERT_TRUE(press({ "shift+space", "g", "k", "s" }));
    ASSERT_TRUE(holds(first, "\xED\x95\x9C"));
    // r commits 한 and composes ㄱ; m, f make it 글, which a space commits.
    ASSERT_TRUE(press({ "r", "m", "f", "space" }));
    ASSERT_TRUE(holds(first, "\xED\x95\x9C\xEA\xB8\x80 "));

    // With the method gone (restarted, say), keys are read without it.
    inputMethod.stop();
    ASSERT_TRUE(pumpUntil([&] { return ! xvfb.selectionHasOwner("@server=uim"); }));
    ASSERT_TRUE(press({ "o", "k" }));
    EXPECT_TRUE(holds(first, "\xED\x95\x9C\xEA\xB8\x80 ok"));
}

TEST_F(ComposedTextWindowTest, ACompositionEndsWhereItStandsAtAClickOrInAnotherField)
{
    ASSERT_TRUE(press({ "shift+space", "g", "k", "s" }));
    ASSERT_TRUE(holds(first, "\xED\x95\x9C"));
    // A click before it keeps 한 as typed; what follows composes afresh there.
    testing::XInput pointer;
    ASSERT_TRUE(pointer.click(first.localPointToGlobal(juce::Point<int>(1, first.getCaretRectangle().getCentreY()))));
    ASSERT_TRUE(press({ "r", "m", "f" }));
    ASSERT_TRUE(holds(first, "\xEA\xB8\x80\xED\x95\x9C"));
    // The keys going to the next field leave 글 in the first; a makes ㅁ there.
    second.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return second.hasKeyboardFocus(false); }));
    ASSERT_TRUE(press({ "a" }));
    EXPECT_TRUE(holds(second, "\xE3\x85\x81"));
    EXPECT_TRUE(holds(first, "\xEA\xB8\x80\xED\x95\x9C"));
}

TEST_F(ComposedTextWindowTest, KeysOutsideAFieldAreShortcutsWhateverTheMethodsMode)
{
    ShortcutTaker shortcuts;
    window.addAndMakeVisible(shortcuts);
    shortcuts.setBounds(0, 80, 400, 40);
    window.setSize(400, 120);
    // Hangul on: g composes ㅎ in the field.
    ASSERT_TRUE(press({ "shift+space", "g" }));
    ASSERT_TRUE(holds(first, "\xE3\x85\x8E"));
    shortcuts.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.hasKeyboardFocus(false); }));
    ASSERT_TRUE(press({ "s" }));
    EXPECT_TRUE(pumpUntil([&] { return shortcuts.typed == "s"; })) << "the shortcuts took \"" << shortcuts.typed << "\"";
    EXPECT_TRUE(holds(first, "\xE3\x85\x8E"));
}

} // namespace
} // namespace tramelo
