/*
 * Checks that the keyboard and screen readers work properly in glass dialogs and dropdown menus
 * that lie over a page with a focusable control of its own. The fixture puts a Navigator with that
 * page as its home into a real window, and an opened dialog or menu becomes a route on it. Tests
 * wait until the route is showing, then send keys through the window's peer, move the focus
 * directly or act as a reader. Where a test opens several popups in turn, it waits until no route
 * is left before the next one.
 */
#include "app/ui/media_settings.h"
#include "app/ui/navigator.h"
#include "app/ui/kit_text.h"
#include "app/widgets/editor_popup_ui.h"
#include "tests/support/reader_tree.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::testing
{
namespace
{

// Glass dialogs and menus over a page with a control of its own, in a window
// on a private X server: keyboard focus needs one.
class EditorPopupKeyboardWindowTest : public XvfbWindowTest
{
protected:
    void SetUp() override
    {
        XvfbWindowTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns only from that function, so it has
        // to be checked here before a window is opened.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Held by pointer so that the override can start after the base set-up and end before the
        // base tear-down.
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
        // The navigator goes first and takes a dialog that is still open with it; only then may
        // the buttons go that its column was showing.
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
                // The size is read after the button was added, so the first sits at 0 and the
                // second at 100. If the list still held the last dialog's buttons, both would land
                // at 100.
                b.setBounds(buttons.size() == 1 ? 0 : 100, 0, 90, 44);
            }
            column->setSize(200, 44);
            return column;
        }, page);
        // A route can be current before it is on screen, so both are awaited. The further pump
        // lets messages queued by showing it run before a test looks at the focus.
        ASSERT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }));
        ASSERT_TRUE(pumpPending());
    }

    void press(const juce::KeyPress& key)
    {
        // Goes in at the peer, so the key reaches whatever holds the focus, as a real one does. A
        // failed ASSERT ends only this helper, not the test that called it.
        navigator->getPeer()->handleKeyPress(key);
        ASSERT_TRUE(pumpPending());
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    std::unique_ptr<ui::ScopedMediaSettings> media;
    juce::Component page, behind;
    std::vector<std::unique_ptr<widgets::EditorPopupButton>> buttons; // the test's: the column only shows them
    std::unique_ptr<ui::Navigator> navigator;
};

TEST_F(EditorPopupKeyboardWindowTest, TabFromTheFreshDialogEntersItAndStaysInside)
{
    // The last field is the button that the first move must reach: forward enters at the first
    // one, backward at the last.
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
        // Four moves over two buttons run past the dialog's end more than once, where focus could
        // slip out to the page.
        for (int i = 0; i < 4; ++i)
        {
            ASSERT_NE(focused(), nullptr);
            focused()->moveKeyboardFocusToSibling(c.forward);
            EXPECT_TRUE(focused() == buttons[0].get() || focused() == buttons[1].get()) << "Tab " << i << " left the dialog";
        }
        navigator->back();
        ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
        // Only after the route has gone, since its column shows these buttons, and before the next
        // openDialog, which places them by the list's size.
        buttons.clear();
    }
}

TEST_F(EditorPopupKeyboardWindowTest, AGlassMenuIsDrivenByArrowsAndEnterAndItsRowsArePressable)
{
    std::vector<int> changes;
    widgets::EditorPopupDropdown<int>::Setup s;
    s.value = 1;
    for (int v : { 1, 2 })
        s.items.push_back({ v, true, [v] { return std::make_unique<ui::KitText>("Item " + juce::String(v), widgets::EditorPopupSurface::textStyle()); } });
    s.onChanged = [&](const int& v) { changes.push_back(v); };
    widgets::EditorPopupDropdown<int> field(std::move(s));
    page.addAndMakeVisible(field);
    field.setBounds(40, 60, 160, 56);

    // In a fresh menu the first Down lands on item 1, although 1 is already the value, and Up
    // lands on the last item. Picking the current value is still reported, as the first case
    // expects.
    const struct
    {
        const char* what;
        std::vector<juce::KeyPress> keys;
        int picked;
    } cases[] = {
        { "Down, Return", { juce::KeyPress(juce::KeyPress::downKey), juce::KeyPress(juce::KeyPress::returnKey) }, 1 },
        { "Down, Down, Space", { juce::KeyPress(juce::KeyPress::downKey), juce::KeyPress(juce::KeyPress::downKey), juce::KeyPress(juce::KeyPress::spaceKey) }, 2 },
        { "Up, Return", { juce::KeyPress(juce::KeyPress::upKey), juce::KeyPress(juce::KeyPress::returnKey) }, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        changes.clear();
        field.open();
        ASSERT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }));
        for (const auto& key : c.keys)
            press(key);
        ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; })) << "the menu is still open";
        // Comparing the whole list also catches a pick that is reported twice.
        EXPECT_EQ(changes, std::vector<int> { c.picked });
    }

    field.open();
    ASSERT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }));
    // The cast is to a reference, so content of another type throws and fails the test instead of
    // giving a null pointer.
    auto& rows = dynamic_cast<widgets::EditorPopupSurface&>(navigator->currentRoute()->getContent()).getChild();
    ASSERT_EQ(rows.getNumChildComponents(), 2);
    for (int i = 0; i < 2; ++i)
    {
        auto* handler = rows.getChildComponent(i)->getAccessibilityHandler();
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(handler->getTitle(), "Item " + juce::String(i + 1));
        EXPECT_TRUE(handler->getActions().contains(juce::AccessibilityActionType::press)) << "row " << i;
    }
    changes.clear();
    // A reader's press has to do what Return does: pick the row and close the menu. rows points
    // into the open route, so it must not be used after this.
    rows.getChildComponent(1)->getAccessibilityHandler()->getActions().invoke(juce::AccessibilityActionType::press);
    ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
    EXPECT_EQ(changes, std::vector<int> { 2 });
}

// Tab and Shift-Tab inside an open menu stay in it: the keys on the page
// behind would act there, or open the same menu a second time.
TEST_F(EditorPopupKeyboardWindowTest, TabInsideAnOpenMenuStaysInTheMenu)
{
    widgets::EditorPopupDropdown<int>::Setup s;
    s.value = 1;
    for (int v : { 1, 2 })
        s.items.push_back({ v, true, [v] { return std::make_unique<ui::KitText>("Item " + juce::String(v), widgets::EditorPopupSurface::textStyle()); } });
    s.onChanged = [](const int&) {};
    widgets::EditorPopupDropdown<int> field(std::move(s));
    page.addAndMakeVisible(field);
    field.setBounds(40, 60, 160, 56);

    const juce::KeyPress tab(juce::KeyPress::tabKey), backTab(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0),
        down(juce::KeyPress::downKey);
    // With two items, three Tabs are enough to pass the end; from the row that Down reached, two
    // Shift-Tabs are enough to pass the start.
    const struct
    {
        const char* what;
        std::vector<juce::KeyPress> keys;
    } cases[] = {
        { "Tab from the fresh menu, past its end", { tab, tab, tab } },
        { "Shift-Tab from a row, past its start", { down, backTab, backTab } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        field.open();
        ASSERT_TRUE(pumpUntil([&] { return navigator->currentRoute() != nullptr && navigator->currentRoute()->isShowing(); }));
        auto* menu = navigator->currentRoute();
        for (const auto& key : c.keys)
        {
            press(key);
            ASSERT_NE(focused(), nullptr);
            // isParentOf accepts a descendant at any depth but not the route itself, so the focus
            // has to be on something inside the menu.
            EXPECT_TRUE(menu->isParentOf(focused())) << "the keys went to " << (focused() == &behind ? "the page behind" : "another view");
        }
        press(juce::KeyPress(juce::KeyPress::spaceKey));
        // Space may pick a row and close the menu or leave it open, so 0 and 1 are both fine. Two
        // routes would mean that the key reached the field behind.
        EXPECT_LE(navigator->getNumRoutes(), 1) << "a second menu opened";
        navigator->back();
        ASSERT_TRUE(pumpUntil([&] { return navigator->getNumRoutes() == 0; }));
    }
}

// A reader meets each button of a dialog once, by its name: the caption
// inside it is its face, not a second node saying the same.
TEST_F(EditorPopupKeyboardWindowTest, AReaderMeetsEachButtonOnceByItsName)
{
    openDialog();
    ASSERT_EQ(buttons.size(), 2u);
    // The nodes are joined by line breaks, so a caption with a node of its own would add a line
    // and break the match. The dialog stays open and goes with the navigator in TearDown.
    for (auto& b : buttons)
        EXPECT_EQ(readerNodesWithin(*b).joinIntoString("\n"), "button: " + b->getTitle());
}

} // namespace
} // namespace tramelo::testing
