/*
 * Checks that Tab and Shift-Tab keep the keyboard focus inside an open glass dialog, with a
 * focusable control on the page behind as the place it could escape to. The setup shows that page
 * through a navigator in a real window. Each case opens a dialog of two buttons, steps the focus
 * through it, then goes back and empties the button list before the next one opens.
 */
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/widgets/editor_popup_ui.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::testing
{
namespace
{

// A glass dialog over a page with a control of its own, in a window on a
// private X server: keyboard focus needs one.
class EditorGlassDialogFocusWindowTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // A skip or failure in the base setup only returns from that function, so it is checked
        // before a window is needed.
        if (IsSkipped() || HasFatalFailure())
            return;
        media = std::make_unique<ui::ScopedMediaSettings>(ui::MediaSettings::withReducedMotion(true));
        behind.setWantsKeyboardFocus(true);
        page.addAndMakeVisible(behind);
        behind.setBounds(10, 10, 100, 30);
        navigator = std::make_unique<ui::Navigator>();
        navigator->setHome(&page);
        navigator->setBounds(0, 0, 800, 600);
        ASSERT_TRUE(showWindow(*navigator));
    }

    void TearDown() override
    {
        // The navigator goes first, since after a failed assertion its route may still show the
        // buttons.
        navigator.reset();
        buttons.clear();
        media.reset();
        XvfbWindowTest::TearDown();
    }

    // Two buttons, neither taking the keys as it shows.
    void openDialog()
    {
        widgets::showEditorGlassDialog<int>([this] {
            auto column = std::make_unique<juce::Component>();
            for (const char* label : { "One", "Two" })
            {
                widgets::EditorPopupButton::Options o;
                o.onPressed = [] {};
                auto& b = *buttons.emplace_back(std::make_unique<widgets::EditorPopupButton>(label, o));
                column->addAndMakeVisible(b);
                // The new button is already in the list here, so a size of 1 puts it at 0 and a
                // size of 2 at 100; the list must be empty when a dialog opens.
                b.setBounds(buttons.size() == 1 ? 0 : 100, 0, 90, 44);
            }
            column->setSize(200, 44);
            return column;
        }, page);
        ASSERT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }));
        ASSERT_TRUE(pumpPending());
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component page, behind;
    std::vector<std::unique_ptr<widgets::EditorPopupButton>> buttons; // the test's: the column only shows them
    std::unique_ptr<ui::Navigator> navigator;
};

TEST_F(EditorGlassDialogFocusWindowTest, TabFromTheFreshDialogEntersItAndStaysInside)
{
    const struct
    {
        const char* what;
        bool forward;
        std::size_t first;
    } cases[] = { { "Tab", true, 0 }, { "Shift-Tab", false, 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        openDialog();
        ASSERT_EQ(buttons.size(), 2u);
        ASSERT_NE(focused(), nullptr);
        focused()->moveKeyboardFocusToSibling(c.forward);
        EXPECT_EQ(focused(), buttons[c.first].get()) << "the keys went to " << (focused() == &behind ? "the page behind" : "elsewhere");
        // Four more steps over two buttons run past the end in either direction, where the focus
        // would leave if it did not wrap.
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_NE(focused(), nullptr);
            focused()->moveKeyboardFocusToSibling(c.forward);
            EXPECT_TRUE(focused() == buttons[0].get() || focused() == buttons[1].get()) << "Tab " << i << " left the dialog";
        }
        navigator->back();
        ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
        // The next case counts on exactly two buttons, so the old ones go once their route is
        // gone.
        buttons.clear();
    }
}

} // namespace
} // namespace tramelo::testing
