#include "tests/app/core/scoped_environment.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_window_fixture.h"

#include <clocale>
#include <cstring>
#include <langinfo.h>
#include <locale.h>
#include <string>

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
};

// Without an input method (the session names one whose server is not
// running) a key is read in the user's character locale. Setting the whole
// process locale for that left printf and strtod on other threads writing and
// reading a decimal comma while a key was read: a media tool's argument or a
// value read back came out wrong.
TEST_F(KeyLookupLocaleTest, AKeyReadWithoutAnInputMethodLeavesTheProcessNumbersAlone)
{
    ASSERT_TRUE(testing::XInput::isInstalled()) << "xdotool is not installed (Debian: xdotool); scripts/setup installs it";
    const auto commaLocale = commaDecimalLocaleName();
    if (commaLocale.empty())
        GTEST_SKIP() << "no locale with a decimal comma is installed (localedef -i de_DE -f UTF-8 de_DE.UTF-8)";
    testing::ScopedEnvironment environment;
    environment.set("LC_ALL", commaLocale);
    environment.set("XMODIFIERS", "@im=tramelo-no-such-server");
    ASSERT_STREQ(std::localeconv()->decimal_point, ".");

    auto& symbols = *juce::X11Symbols::getInstance();
    realLookUp = symbols.xLookupString;
    symbols.xLookupString = recordingLookUp;
    pointsDuringLookUp.clear();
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

    EXPECT_FALSE(pointsDuringLookUp.empty()) << "the keys were not read without an input method";
    EXPECT_EQ(pointsDuringLookUp.find(','), std::string::npos) << "decimal points while keys were read: " << pointsDuringLookUp;
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
}

} // namespace
} // namespace tramelo
