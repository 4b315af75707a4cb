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

TEST_F(TypedTextWindowTest, WordsAnInputMethodComposesReachTheField)
{
    if (! testing::XInput::isInstalled() || ! KoreanInputMethod::isInstalled())
        GTEST_SKIP() << "xdotool or uim-xim with its Hangul method is not installed";
    KoreanInputMethod inputMethod;
    ASSERT_TRUE(inputMethod.start());
    ASSERT_TRUE(pumpUntil([&] { return xvfb.selectionHasOwner("@server=uim"); })) << "the input method never came up";
    juce::TextEditor field;
    ASSERT_TRUE(showWithTheKeys(field));
    // Shift+Space turns Hangul on; g, k, s make 한 and r, m, f 글, each
    // syllable committed when the next begins or a space ends the word.
    juce::ChildProcess typist;
    ASSERT_TRUE(typist.start(typing({ "key", "--delay", "60", "shift+space", "g", "k", "s", "r", "m", "f", "space" }), 0));
    const auto composed = juce::String::fromUTF8("\xED\x95\x9C\xEA\xB8\x80 ");
    ASSERT_TRUE(pumpUntil([&] { return field.getText() == composed; })) << "the field holds \"" << field.getText() << "\"";
    ASSERT_TRUE(typist.waitForProcessToFinish(10000));

    // With the method gone, keys are read without it.
    inputMethod.stop();
    ASSERT_TRUE(pumpUntil([&] { return ! xvfb.selectionHasOwner("@server=uim"); }));
    ASSERT_TRUE(typist.start(typing({ "type", "--delay", "60", "--", "ok" }), 0));
    EXPECT_TRUE(pumpUntil([&] { return field.getText() == composed + "ok"; })) << "the field holds \"" << field.getText() << "\"";
    typist.waitForProcessToFinish(10000);
}

} // namespace
} // namespace tramelo
