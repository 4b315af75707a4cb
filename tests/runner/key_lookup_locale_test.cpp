#include "embedding/media_tool_input.h"
#include "tests/app/core/scoped_environment.h"
#include "tests/support/temporary_folder.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <thread>

namespace tramelo
{
namespace
{

// A locale installed here whose numbers have a decimal comma, or empty.
std::string commaDecimalLocaleName()
{
    for (const char* name : { "de_DE.UTF-8", "fr_FR.UTF-8", "pt_BR.UTF-8", "tr_TR.UTF-8", "ru_RU.UTF-8", "es_ES.UTF-8" })
        if (const locale_t found = ::newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr)); found != static_cast<locale_t>(nullptr))
        {
            const std::string point = ::nl_langinfo_l(RADIXCHAR, found);
            ::freelocale(found);
            if (point == ",")
                return name;
        }
    return {};
}

class KeyLookupLocaleTest : public testing::XvfbWindowTest
{
protected:
    struct KeyTarget : juce::Component
    {
        KeyTarget() { setWantsKeyboardFocus(true); }
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::darkblue); }
        bool keyPressed(const juce::KeyPress& key) override
        {
            typed += key.getTextCharacter();
            return true;
        }
        juce::String typed;
    };

    // The decimal point the process's C functions used while X read each key.
    static inline std::string pointsDuringLookUp;
    static inline juce::X11Symbols::XLookupString realLookUp = nullptr;

    static int recordingLookUp(XKeyEvent* event, const char* text, int size, KeySym* symbol, XComposeStatus* status)
    {
        pointsDuringLookUp += std::localeconv()->decimal_point;
        return realLookUp(event, text, size, symbol, status);
    }

    // What another thread's probe answered while X read each key.
    static inline std::string (*probe)() = nullptr;
    static inline std::string answersOnAnotherThread;

    static int probingLookUp(XKeyEvent* event, const char* text, int size, KeySym* symbol, XComposeStatus* status)
    {
        std::thread other([] { answersOnAnotherThread += probe() + " "; });
        other.join();
        return realLookUp(event, text, size, symbol, status);
    }

    // Types keys while another thread asks probeToRun at each key read; every
    // answer must be the one it gives at rest.
    void expectAnswersAsAtRest(std::string (*probeToRun)())
    {
        probe = probeToRun;
        const auto atRest = probe();
        answersOnAnotherThread.clear();

        typeKeysThrough(probingLookUp);
        if (HasFatalFailure())
            return;

        EXPECT_FALSE(answersOnAnotherThread.empty()) << "the keys were not read without an input method";
        auto others = answersOnAnotherThread;
        for (auto at = others.find(atRest + " "); at != std::string::npos; at = others.find(atRest + " "))
            others.erase(at, atRest.size() + 1);
        EXPECT_EQ(others, "") << "at rest: " << atRest << "; while keys were read: " << answersOnAnotherThread;
    }

    static std::string caseOfCapitalE()
    {
        const auto capital = juce::String::fromUTF8("\xC3\x89");
        return (capital.toLowerCase() + (capital.equalsIgnoreCase(juce::String::fromUTF8("\xC3\xA9")) ? "=" : "!")).toStdString();
    }

    // Types ASCII and letters beyond it into a shown window while X's key
    // lookup is replaced by lookUp; every letter must still arrive.
    void typeKeysThrough(juce::X11Symbols::XLookupString lookUp)
    {
        auto& symbols = *juce::X11Symbols::getInstance();
        realLookUp = symbols.xLookupString;
        symbols.xLookupString = lookUp;
        KeyTarget target;
        target.setBounds(100, 100, 200, 100);
        const bool shown = showWindow(target);
        if (shown)
        {
            target.grabKeyboardFocus();
            EXPECT_TRUE(testing::XInput().type("ab"));
            EXPECT_TRUE(pumpUntil([&] { return target.typed == "ab"; })) << "typed: " << target.typed;
            // Letters beyond ASCII still arrive: the character locale is the user's.
            const auto letters = juce::String::fromUTF8("\xC3\xA9\xED\x95\x9C");
            EXPECT_TRUE(xvfb.addKeysFor(letters));
            EXPECT_TRUE(testing::XInput().type(letters.toStdString()));
            EXPECT_TRUE(pumpUntil([&] { return target.typed == "ab" + letters; })) << "typed: " << target.typed;
        }
        symbols.xLookupString = realLookUp;
        ASSERT_TRUE(shown);
    }
};

// Without an input method (the session names one whose server is not
// running) a key is read in the user's character locale. Setting the whole
// process locale for that left printf and strtod on other threads writing and
// reading a decimal comma while a key was read: a media tool's argument or a
// value read back came out wrong.
TEST_F(KeyLookupLocaleTest, AKeyReadWithoutAnInputMethodLeavesTheProcessNumbersAlone)
{
    ASSERT_TRUE(testing::xInputIsInstalled());
    const auto commaLocale = commaDecimalLocaleName();
    if (commaLocale.empty())
        GTEST_SKIP() << "no locale with a decimal comma is installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    testing::ScopedEnvironment environment;
    environment.set("LC_ALL", commaLocale);
    environment.set("XMODIFIERS", "@im=tramelo-no-such-server");
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");

    pointsDuringLookUp.clear();
    typeKeysThrough(recordingLookUp);
    if (HasFatalFailure())
        return;

    EXPECT_FALSE(pointsDuringLookUp.empty()) << "the keys were not read without an input method";
    EXPECT_EQ(pointsDuringLookUp.find(','), std::string::npos) << "decimal points while keys were read: " << pointsDuringLookUp;
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

// The key lookup sets the character type of the whole process to the
// user's while it runs (Xlib reads it there). JUCE's case and letter classes
// on other threads (file names, plug-in ids, effect keys) keep the program's
// own answer meanwhile: the C locale's, as at any other time.
TEST_F(KeyLookupLocaleTest, AKeyReadWithoutAnInputMethodLeavesOtherThreadsCaseAlone)
{
    ASSERT_TRUE(testing::xInputIsInstalled());
    testing::ScopedEnvironment environment;
    environment.set("LC_ALL", "C.UTF-8");
    environment.set("XMODIFIERS", "@im=tramelo-no-such-server");
    expectAnswersAsAtRest(caseOfCapitalE);
}

// The same moment for the program's own ASCII folds (media extensions,
// instrument ids, keyword tables) in a locale whose "I" has no one-byte lower
// case: a worker reading a ".AIFF" take's format then found none, and its
// waveform, import or conversion was refused.
TEST_F(KeyLookupLocaleTest, AKeyReadWithoutAnInputMethodLeavesOtherThreadsAsciiFoldsAlone)
{
    ASSERT_TRUE(testing::xInputIsInstalled());
    testing::TemporaryFolder locales;
    juce::ChildProcess makeLocale;
    const auto turkish = juce::String((locales.path() / "tr_TR.UTF-8").string());
    if (! makeLocale.start(juce::StringArray { "localedef", "-i", "tr_TR", "-f", "UTF-8", turkish }, 0)
        || ! makeLocale.waitForProcessToFinish(60000) || makeLocale.getExitCode() != 0)
        GTEST_SKIP() << "localedef could not make tr_TR.UTF-8 (Debian: locales)";
    testing::ScopedEnvironment environment;
    environment.set("LOCPATH", locales.path().string());
    environment.set("LC_ALL", "tr_TR.UTF-8");
    environment.set("XMODIFIERS", "@im=tramelo-no-such-server");
    expectAnswersAsAtRest([] { return mediaInputFormat("take.AIFF").value_or("none"); });
}

} // namespace
} // namespace tramelo
