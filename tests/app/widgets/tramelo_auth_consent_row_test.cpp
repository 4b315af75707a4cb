// The sign-in kit's consent row as assistive tools, which reach only what a
// window shows, meet it.

#include "app/widgets/tramelo_auth_consent_row.h"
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

} // namespace
} // namespace tramelo
