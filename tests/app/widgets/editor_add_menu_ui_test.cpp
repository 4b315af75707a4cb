// The add menu's card and rows: a hidden card lets presses through to the
// editor beneath, rows lay their parts out and change their colours with the
// selection, and the count badge takes the menu's size.
#include "app/widgets/editor_add_menu_ui.h"

#include "tests/app/widgets/kit_test_fixture.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

class EditorAddMenuTest : public testing::KitTest
{
protected:
    // Taking the options by value leaves the caller's copy intact, so a test can alter a field of
    // it and hand it to update() afterwards.
    static std::unique_ptr<EditorAddMenuAction> action(EditorAddMenuAction::Options o) { return std::make_unique<EditorAddMenuAction>(std::move(o)); }
};

// A column of fixed rows, as the editor stacks its actions.
class Column : public juce::Component, public ui::PreferredHeight
{
public:
    explicit Column(float h) : rowHeight(h) {}
    // The offered width plays no part, so card sizes in these tests follow from the row height and
    // the margin, not from text metrics.
    float getPreferredHeight(float) const override { return rowHeight; }
    float rowHeight;
};

// Checks who receives a press while the menu is shown, while it is hidden, and while it is caught
// partway through either transition. The last case matters because input and drawing change at
// different times: input follows the requested state at once, while the drawn card lags behind it.
TEST_F(EditorAddMenuTest, AHiddenMenuLetsPressesReachTheViewBeneathAndTakesNoFocus)
{
    juce::Component window, beneath;
    window.setVisible(true);
    window.setBounds(0, 0, 400, 400);
    window.addAndMakeVisible(beneath);
    beneath.setBounds(window.getLocalBounds());
    auto column = std::make_unique<Column>(200.0f);
    auto button = std::make_unique<EditorAddMenuAction>(EditorAddMenuAction::Options { EditorChromeIcon::musicNote, "Add Audio File", std::nullopt,
                                                                                        std::nullopt, [] {}, false, 0, 0, 0 });
    auto* row = button.get();
    // A JUCE parent does not own its children, so the button stays with the test while the column
    // moves into the menu. Being declared before the menu, the button also outlives it.
    column->addAndMakeVisible(*button);
    button->setBounds(0, 0, 280, 60);
    EditorAddMenu menu(std::move(column), { true, 288.0f, 300.0f });
    window.addAndMakeVisible(menu);
    menu.setBounds(0, 0, 388, 380);

    // The left edge is 388 - 288 = 100. The height is the 200 px column plus a 1 px margin above
    // and below, 202, which puts the top at 380 - 202 = 178.
    EXPECT_EQ(menu.cardBounds(), juce::Rectangle<int>(100, 178, 288, 202)) << "against the bottom-right corner, the content and the margin";
    // Lies inside the card (x 100 to 388, y 178 to 380), whereas 50, 50 below is within the menu's
    // bounds but outside its card.
    const auto inCard = juce::Point<int>(200, 200);
    EXPECT_TRUE(menu.isParentOf(window.getComponentAt(inCard)));
    EXPECT_EQ(window.getComponentAt(50, 50), &beneath) << "only the card takes presses";

    menu.update({ false, 288.0f, 300.0f });
    EXPECT_EQ(window.getComponentAt(inCard), &beneath);
    EXPECT_FALSE(row->getButton().isShowing());
    EXPECT_FALSE(menu.isAccessible());

    // Both calls come before the update that starts the entrance. With reduced motion the change
    // would be complete at once and there would be no value between 0 and 1 to look at.
    enableAnimations();
    useFakeClock();
    menu.update({ true, 288.0f, 300.0f });
    advance(80.0);
    EXPECT_GT(menu.transitionValue(), 0.0f);
    EXPECT_LT(menu.transitionValue(), 1.0f);
    EXPECT_TRUE(menu.isParentOf(window.getComponentAt(inCard))) << "taking presses from the start of its entrance";
    advance(100.0);
    menu.update({ false, 288.0f, 300.0f });
    advance(80.0);
    EXPECT_GT(menu.transitionValue(), 0.0f) << "still shrinking away";
    EXPECT_EQ(window.getComponentAt(inCard), &beneath) << "but already out of the way";
    EXPECT_FALSE(row->getButton().isEnabled()) << "out of focus traversal while it leaves";
}

TEST_F(EditorAddMenuTest, TheCardIsAtMostTheMaximumHeightAndTheContentScrolls)
{
    EditorAddMenu menu(std::make_unique<Column>(500.0f), { true, 230.0f, 300.0f });
    menu.setBounds(0, 0, 230, 300);
    // The column wants 500 px plus 2 px of margin, so the 300 px limit decides the height.
    EXPECT_EQ(menu.getPreferredHeight(230.0f), 300.0f);
    EXPECT_EQ(menu.cardBounds(), juce::Rectangle<int>(0, 0, 230, 300));
    // The width gives way to the margin, 230 - 2 = 228, but the height does not: 500 px of content
    // inside a 300 px card is what there is to scroll.
    EXPECT_EQ(menu.getContent().getBounds(), juce::Rectangle<int>(0, 0, 228, 500)) << "inside the 1 px margin, at its own height";
}

TEST_F(EditorAddMenuTest, ARowPlacesItsPartsAndTakesTheSelectionColours)
{
    EditorAddMenuAction::Options o;
    o.icon = EditorChromeIcon::folderSpecialOutlined;
    o.title = "Group Rows";
    o.subtitle = juce::String("Apply changes and effects together");
    o.count = EditorAddMenuCount::Value { 3, true };
    o.onTap = [] {};
    o.horizontalMargin = 4.0f;
    o.topMargin = 6.0f;
    auto row = action(o);
    const auto h = row->getPreferredHeight(286.0f);
    row->setBounds(0, 0, 286, juce::roundToInt(h));
    auto& button = row->getButton();
    EXPECT_EQ(button.getBounds().getX(), 4);
    EXPECT_EQ(button.getBounds().getY(), 6);
    // The row's 286 px less the 4 px horizontal margin on both sides.
    EXPECT_EQ(button.getWidth(), 278);
    EXPECT_EQ(button.getTitle(), "Group Rows");
    EXPECT_EQ(button.getLook().radius, 18.0f);
    EXPECT_FALSE(button.getLook().glassTint.has_value()) << "a transparent button";
    EXPECT_EQ(button.currentFill(), juce::Colours::transparentBlack);

    auto& content = button.getContent();
    // Padding inside the button: 278 - 2 x 14 = 250 across, and 10 px off the top and the bottom.
    EXPECT_EQ(content.getBounds(), juce::Rectangle<int>(14, 10, 250, button.getHeight() - 20));
    // The parts are found by child index, so the order icon, title, subtitle, badge is part of
    // what is tested. These pointers are read again after row->update(), which therefore has to
    // change the children in place; replacing them would leave the pointers dangling.
    const auto* icon = dynamic_cast<EditorChromeIconView*>(content.getChildComponent(0));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->getBounds(), juce::Rectangle<int>(0, 2, 19, 19)) << "moved down by 2 beside a subtitle, top-aligned";
    EXPECT_EQ(icon->getColour(), EditorChromeColours::offWhite);
    const auto* title = dynamic_cast<ui::KitText*>(content.getChildComponent(1));
    const auto* subtitle = dynamic_cast<ui::KitText*>(content.getChildComponent(2));
    const auto* badge = dynamic_cast<EditorAddMenuCount*>(content.getChildComponent(3));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(subtitle, nullptr);
    ASSERT_NE(badge, nullptr);
    // 19 px of icon and a 14 px gap.
    EXPECT_EQ(title->getX(), 33);
    EXPECT_EQ(title->getY(), 0);
    EXPECT_EQ(subtitle->getY(), title->getBottom() + 3);
    EXPECT_EQ(subtitle->getStyle().colour, EditorChromeColours::offWhite.withMultipliedAlpha(0.7f));
    EXPECT_EQ(badge->getY(), 0);
    EXPECT_EQ(badge->getHeight(), 24);
    EXPECT_EQ(badge->getRight(), content.getWidth());
    EXPECT_EQ(title->getRight(), badge->getX() - 10);
    EXPECT_EQ(badge->getValue(), (EditorAddMenuCount::Value { 3, true }));
    EXPECT_EQ(badge->currentFill(), EditorGroupingCountBadge::fillFor(true));

    o.selected = true;
    o.icon = EditorChromeIcon::folderOutlined;
    o.count = EditorAddMenuCount::Value { 1, false };
    row->update(o);
    EXPECT_EQ(icon->getIcon(), EditorChromeIcon::folderOutlined) << "the group tile's folder follows its row count";
    EXPECT_EQ(button.currentFill(), EditorAddMenuAction::selectedFill) << "at once with reduced motion";
    EXPECT_TRUE(button.getLook().selected);
    EXPECT_EQ(icon->getColour(), EditorChromeColours::editorBlue);
    EXPECT_EQ(title->getStyle().colour, EditorChromeColours::editorBlue);
    EXPECT_EQ(subtitle->getStyle().colour, EditorChromeColours::editorBlue.withMultipliedAlpha(0.7f)) << "still dimmed";
    EXPECT_EQ(badge->getValue(), (EditorAddMenuCount::Value { 1, false }));
}

TEST_F(EditorAddMenuTest, WithoutASubtitleTheRowIsCentredAndTheSelectionFillBlends)
{
    EditorAddMenuAction::Options o;
    o.icon = EditorChromeIcon::piano;
    o.title = "Add Instrument Lane";
    o.onTap = [] {};
    auto row = action(o);
    row->setBounds(0, 0, 280, 60);
    auto& content = row->getButton().getContent();
    ASSERT_EQ(content.getNumChildComponents(), 2) << "no subtitle, no badge";
    // Bounds are whole pixels, so centring a part of odd height in an even space, or the reverse,
    // can be off by one.
    EXPECT_NEAR(content.getChildComponent(0)->getBounds().getCentreY(), content.getHeight() / 2, 1);
    EXPECT_NEAR(content.getChildComponent(1)->getBounds().getCentreY(), content.getHeight() / 2, 1);

    enableAnimations();
    useFakeClock();
    o.selected = true;
    row->update(o);
    // 80 of the 160 ms have gone by, so the fill's alpha must lie strictly between its two ends.
    // The further 100 ms below bring the total to 180, past the end of the blend.
    advance(80.0);
    const auto mid = row->getButton().currentFill();
    EXPECT_GT(mid.getAlpha(), 0);
    EXPECT_LT(mid.getAlpha(), EditorAddMenuAction::selectedFill.getAlpha()) << "over 160 ms";
    advance(100.0);
    EXPECT_EQ(row->getButton().currentFill(), EditorAddMenuAction::selectedFill);
}

} // namespace
} // namespace tramelo
