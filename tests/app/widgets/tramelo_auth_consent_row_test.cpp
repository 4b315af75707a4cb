// The sign-in kit's consent row as assistive tools, which reach only what a
// window shows, meet it.

#include "app/widgets/tramelo_auth_consent_row.h"
#include "app/ui/retranslatable.h"
#include "tests/support/scoped_kit_language.h"
#include "tests/support/reader_action.h"
#include "tests/support/xvfb_window_fixture.h"

#include <functional>
#include <vector>

namespace tramelo
{
namespace
{
using namespace tramelo::widgets;

using AuthConsentRowReaderTest = testing::XvfbWindowTest;

// A toggle, checked as it is shown, that the reader's press or toggle flips
// as a tap does; a row that acts on nothing is passed over and flips nothing.
TEST_F(AuthConsentRowReaderTest, IsATogglePassedOverWhileItActsOnNothing)
{
    juce::Component window;
    window.setBounds(0, 0, 320, 44);
    TrameloAuthConsentRow row(false, nullptr, "Agree to all.");
    std::vector<bool> asked;
    std::function<void(bool)> change = [&](bool value) {
        asked.push_back(value);
        row.update(value, change);
    };
    row.update(false, change);
    window.addAndMakeVisible(row);
    row.setBounds(10, 10, 300, 24);
    ASSERT_TRUE(showWindow(window));
    auto* handler = row.getAccessibilityHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::toggleButton);
    EXPECT_EQ(handler->getTitle(), "Agree to all.");

    const struct
    {
        const char* name;
        std::function<void()> step;
        bool checked;
        bool ignored;
        std::vector<bool> asked;
    } steps[] = {
        { "at first", {}, false, false, {} },
        { "the reader's press", testing::readerDoes(handler, juce::AccessibilityActionType::press), true, false, { true } },
        { "the reader's toggle", testing::readerDoes(handler, juce::AccessibilityActionType::toggle), false, false, { true, false } },
        { "its action taken away, ticked", [&] { row.update(true, nullptr); }, true, true, { true, false } },
        { "the reader's press then", testing::readerDoes(handler, juce::AccessibilityActionType::press), true, true, { true, false } },
        { "its action back", [&] { row.update(true, change); }, true, false, { true, false } },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.name);
        if (s.step)
            s.step();
        const auto state = handler->getCurrentState();
        EXPECT_TRUE(state.isCheckable());
        EXPECT_EQ(state.isChecked(), s.checked);
        EXPECT_EQ(state.isIgnored(), s.ignored);
        EXPECT_EQ(asked, s.asked);
    }
}

// The terms row is labelled by a line of texts and links, not by a label of
// its own: a reader meets it by that line as it reads, in the language in
// force, also after a change of language.
TEST(AuthConsentRowNameTest, TheTermsRowIsNamedByItsLineInTheLanguageShown)
{
    const struct
    {
        const char* language;
        const char* name;
    } cases[] = {
        { "en", "I agree to Tramelo's terms and privacy policy." },
        { "ko", "Tramelo의 다음에 동의합니다: 이용약관 및 개인정보 처리방침." },
        { "ja", "Tramelo の次の内容に同意します: 利用規約 および プライバシーポリシー。" },
    };
    testing::ScopedKitLanguage language("en");
    TrameloAuthInlineLink* terms = nullptr;
    TrameloAuthInlineLink* privacy = nullptr;
    auto row = makeLegalTermsConsentRow(terms, privacy);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.language);
        language.set(c.language);
        ui::retranslateTree(*row);
        EXPECT_EQ(row->getTitle(), juce::String::fromUTF8(c.name));
    }
}

} // namespace
} // namespace tramelo
