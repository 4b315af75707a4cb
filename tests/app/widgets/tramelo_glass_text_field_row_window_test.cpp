// Return in a sign-in field that hands on, with real keys in a window on a
// private X server (keyboard focus needs one).

#include "app/widgets/tramelo_field_action_icon_button.h"
#include "app/widgets/tramelo_glass_text_field_row.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::testing
{
namespace
{

class GlassTextFieldRowWindowTest : public XvfbInputWindowTest
{
protected:
    // Two fields, the first with a button of its own at its end (an eye).
    void SetUp() override
    {
        XvfbInputWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        widgets::TrameloGlassTextFieldRow::Options first;
        first.actionNext = true;
        rows.push_back(std::make_unique<widgets::TrameloGlassTextFieldRow>(first));
        rows.push_back(std::make_unique<widgets::TrameloGlassTextFieldRow>(widgets::TrameloGlassTextFieldRow::Options {}));
        rows[0]->setTrailing(&eye);
        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            window.addAndMakeVisible(*rows[i]);
            rows[i]->setBounds(0, static_cast<int>(i) * 60, 300, 58);
        }
        window.setBounds(0, 0, 300, 120);
        ASSERT_TRUE(showWindow(window));
    }

    void TearDown() override
    {
        if (! rows.empty())
            rows[0]->setTrailing(nullptr);
        rows.clear();
        XvfbInputWindowTest::TearDown();
    }

    juce::Component window;
    int eyePresses = 0;
    widgets::TrameloFieldActionIconButton eye { "assets/auth/eye_icon.png", "Show password", [this] { ++eyePresses; } };
    std::vector<std::unique_ptr<widgets::TrameloGlassTextFieldRow>> rows;
};

TEST_F(GlassTextFieldRowWindowTest, ReturnHandsOnToTheNextFieldPastTheFieldsOwnButton)
{
    auto& field = rows[0]->getEditor();
    field.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));
    // Tab still stops at the button.
    ASSERT_TRUE(input.key("Tab"));
    ASSERT_TRUE(pumpUntil([&] { return eye.hasKeyboardFocus(false); })) << "Tab passed over the field's button";
    field.grabKeyboardFocus();
    ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));

    ASSERT_TRUE(input.key("Return"));
    EXPECT_TRUE(pumpUntil([&] { return rows[1]->getEditor().hasKeyboardFocus(false); }))
        << "Return left the keys on " << (juce::Component::getCurrentlyFocusedComponent() == &eye ? "the button" : "the field");
    EXPECT_EQ(eyePresses, 0);
}

} // namespace
} // namespace tramelo::testing
