// What a person types reaches a field as the characters they typed: accented
// Latin, Hangul and kana too, not only ASCII, and the words an input method
// composes.
#include "tests/support/x_input.h"

#include <juce_core/juce_core.h>
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/xvfb_window_fixture.h"

#include <vector>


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

    // Waits for xdotool to end and for the program to read its last releases:
    // a Shift whose release went unread would stay held for the next test.
    ::testing::AssertionResult finished(juce::ChildProcess& typist, int limitMilliseconds = 5000)
    {
        if (! pumpUntil([&] { return ! typist.isRunning(); }, limitMilliseconds))
            return ::testing::AssertionFailure() << "xdotool never finished";
        if (! pumpUntil([] { return ! juce::ModifierKeys::currentModifiers.isAnyModifierKeyDown(); }))
            return ::testing::AssertionFailure() << "a modifier stayed held";
        return ::testing::AssertionSuccess();
    }
};

// Typed while the loop runs, as a person types. xdotool reads the text in
// the locale it is given.
juce::StringArray typing(const juce::StringArray& actions)
{
    juce::StringArray command { "env", "LC_ALL=C.UTF-8", "xdotool" };
    command.addArray(actions);
    return command;
}

// Takes keys as shortcuts, as the timeline does.
struct ShortcutTaker : juce::Component
{
    ShortcutTaker() { setWantsKeyboardFocus(true); }

    bool keyPressed(const juce::KeyPress& key) override
    {
        typed << juce::String::charToString(key.getTextCharacter());
        keys.push_back(key);
        return true;
    }

    juce::String typed;
    std::vector<juce::KeyPress> keys;
};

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
    ASSERT_TRUE(finished(typist));

    // Then a layout that has these keys, as when the user switches to one
    // while the program runs.
    const auto typed = juce::String::fromUTF8("\xC3\xA9\xED\x95\x9C\xE3\x81\x82\xD0\x96 b!");
    ASSERT_TRUE(xvfb.addKeysFor(typed.substring(0, 4)));
    ASSERT_TRUE(typist.start(typing({ "type", "--delay", "60", "--", typed }), 0));
    EXPECT_TRUE(pumpUntil([&] { return field.getText() == "a" + typed; })) << "the field holds \"" << field.getText() << "\"";
    EXPECT_TRUE(finished(typist));
}

TEST_F(TypedTextWindowTest, TheKeypadsDigitsArriveAsItsOwnKeysAndStillTypeTheirDigits)
{
    if (! testing::XInput::isInstalled())
        GTEST_SKIP() << "xdotool is not installed";
    ShortcutTaker shortcuts;
    shortcuts.setBounds(0, 0, 400, 40);
    ASSERT_TRUE(showWindow(shortcuts));
    shortcuts.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.hasKeyboardFocus(false); }));
    // With Num Lock on the keypad gives digits (without it, arrows and the like).
    juce::ChildProcess typist;
    ASSERT_TRUE(typist.start(typing({ "key", "--delay", "60", "Num_Lock", "KP_1", "KP_5", "1" }), 0));
    ASSERT_TRUE(pumpUntil([&] { return shortcuts.keys.size() == 3; })) << shortcuts.keys.size() << " keys";
    const std::vector<juce::KeyPress> expected { { juce::KeyPress::numberPad1, {}, '1' },
                                                 { juce::KeyPress::numberPad5, {}, '5' },
                                                 { '1', {}, '1' } };
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(shortcuts.keys[i].getKeyCode(), expected[i].getKeyCode()) << "key " << i;
        EXPECT_EQ(shortcuts.keys[i].getTextCharacter(), expected[i].getTextCharacter()) << "key " << i;
        EXPECT_FALSE(shortcuts.keys[i].getModifiers().isAnyModifierKeyDown()) << "key " << i;
    }
    EXPECT_TRUE(finished(typist));
}

// A Korean or Japanese user's input method: uim's X server with one of its
// methods (byeoru composes Hangul syllables from the Latin keys of the Korean
// layout, anthy-utf8 kana from romaji and converts them to kanji).
class InputMethodServer
{
public:
    static bool isInstalled(const juce::String& method)
    {
        return juce::File("/usr/bin/uim-xim").existsAsFile()
               && juce::File("/usr/share/uim/" + method + ".scm").existsAsFile();
    }

    // Started for the display DISPLAY names, with a home of its own so the
    // user's settings play no part, and a runtime folder of its own: without
    // one every server shares the helper socket under the user's passwd home,
    // and servers of concurrent suites hear each other's focus messages. The
    // program finds it through XMODIFIERS.
    // The server serves no one from the C locale, so it runs in a UTF-8
    // locale made for it.
    bool start(const juce::String& method)
    {
        juce::ChildProcess makeLocale;
        if (! makeLocale.start(juce::StringArray { "localedef", "-i", "en_US", "-f", "UTF-8", locale() }, 0)
            || ! makeLocale.waitForProcessToFinish(60000) || makeLocale.getExitCode() != 0)
            return false;
        // The user's session: a UTF-8 locale, the server named.
        environment.set("LC_ALL", "C.UTF-8");
        environment.set("XMODIFIERS", "@im=uim");
        return server.start(juce::StringArray { "env", "HOME=" + juce::String(home.path().string()),
                                                "XDG_RUNTIME_DIR=" + juce::String(home.path().string()),
                                                "LOCPATH=" + juce::String(home.path().string()), "LC_ALL=en_US.UTF-8",
                                                "uim-xim", "--engine=" + method },
                            0);
    }

    // Ends the server, as when a user restarts their input method.
    void stop() { server.kill(); }

    ~InputMethodServer() { server.kill(); }

private:
    juce::String locale() const { return juce::String((home / "en_US.UTF-8").string()); }

    testing::TemporaryFolder home;
    testing::ScopedEnvironment environment;
    juce::ChildProcess server;
};

// The server outlives the window system (a base made first goes last), so
// the program closes its method while the server still answers.
class InputMethodServerHolder
{
protected:
    InputMethodServer inputMethod;
};

// Two fields in a window, the first with the keys, and the method up.
class ComposedTextWindowTest : protected InputMethodServerHolder, public TypedTextWindowTest
{
protected:
    void SetUp() override
    {
        TypedTextWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (! testing::XInput::isInstalled() || ! InputMethodServer::isInstalled(method()))
            GTEST_SKIP() << "xdotool or uim-xim with its method " << method() << " is not installed";
        ASSERT_TRUE(inputMethod.start(method()));
        // Found as the program looks for it when it first takes the keys,
        // or it types without the method from then on.
        ASSERT_TRUE(pumpUntil([&] { return xvfb.inputMethodServerIsListed("@server=uim"); })) << "the input method never came up";
        window.setBounds(0, 0, 400, 80);
        window.addAndMakeVisible(first);
        window.addAndMakeVisible(second);
        first.setBounds(0, 0, 400, 40);
        second.setBounds(0, 40, 400, 40);
        ASSERT_TRUE(showWindow(window));
        first.grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return first.hasKeyboardFocus(false); }));
    }

    virtual juce::String method() const { return "byeoru"; }

    // Keys by their X names, sent one by one while the loop runs.
    ::testing::AssertionResult press(std::initializer_list<juce::String> keys)
    {
        juce::StringArray names;
        for (const auto& key : keys)
            names.add(key);
        return pressAll(names);
    }

    ::testing::AssertionResult pressAll(const juce::StringArray& keys)
    {
        juce::StringArray actions { "key", "--delay", "60" };
        actions.addArray(keys);
        if (! typist.start(typing(actions), 0))
            return ::testing::AssertionFailure() << "xdotool did not start";
        return finished(typist, 5000 + keys.size() * 200);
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

// A method restarting, or started after the program: keys typed while it is
// away are read without it, and once it is up again they go through it.
TEST_F(ComposedTextWindowTest, AMethodBackAfterKeysTypedWithoutItComposesAgain)
{
    inputMethod.stop();
    ASSERT_TRUE(pumpUntil([&] { return ! xvfb.selectionHasOwner("@server=uim"); }));
    ASSERT_TRUE(press({ "o" }));
    ASSERT_TRUE(holds(first, "o"));

    ASSERT_TRUE(inputMethod.start(method()));
    ASSERT_TRUE(pumpUntil([&] { return xvfb.inputMethodServerIsListed("@server=uim"); })) << "the input method never came back";
    ASSERT_TRUE(press({ "shift+space", "g", "k", "s" }));
    EXPECT_TRUE(holds(first, "o\xED\x95\x9C"));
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

class JapaneseTextWindowTest : public ComposedTextWindowTest
{
protected:
    juce::String method() const override { return "anthy-utf8"; }
};

TEST_F(JapaneseTextWindowTest, KanaShowWhileComposedAndTheirConversionIsCommittedWhole)
{
    // Shift+Space turns the method on; the romaji make kana, Space converts
    // them and Return commits the word.
    ASSERT_TRUE(press({ "shift+space", "n", "i", "h", "o", "n", "g", "o" }));
    ASSERT_TRUE(holds(first, "\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93\xE3\x81\x94"));
    ASSERT_TRUE(press({ "space", "Return" }));
    EXPECT_TRUE(holds(first, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"));
}

TEST_F(JapaneseTextWindowTest, ALongConversionIsCommittedAsItWasShown)
{
    // A sentence whose conversion outgrows a short buffer (some 90 bytes of UTF-8).
    const juce::String romaji = "watashihamainichinihongonobenkyouwoshiteimasugamadamadajouzudehaarimasen";
    std::initializer_list<juce::String> on { "shift+space" };
    ASSERT_TRUE(press(on));
    juce::StringArray letters;
    for (const auto letter : romaji)
        letters.add(juce::String::charToString(letter));
    ASSERT_TRUE(pressAll(letters));
    ASSERT_TRUE(press({ "space" }));
    // Converted once kanji show; longer than a short buffer.
    const auto hasKanji = [](const juce::String& text) {
        for (const auto character : text)
            if (character >= 0x4E00 && character <= 0x9FFF)
                return true;
        return false;
    };
    ASSERT_TRUE(pumpUntil([&] { return hasKanji(first.getText()); })) << "the field holds \"" << first.getText() << "\"";
    const auto shown = first.getText();
    ASSERT_GT(shown.getNumBytesAsUTF8(), 64u);
    ASSERT_TRUE(press({ "Return" }));
    EXPECT_TRUE(holds(first, shown.toRawUTF8()));
}

} // namespace
} // namespace tramelo
