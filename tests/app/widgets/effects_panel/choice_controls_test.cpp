// The choice pickers: the dialog's list height, rows and results, the
// anchored menu's placement and fallback, haptics, and the mode chips.
#include "app/widgets/effects_panel/choice_controls.h"

#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// The first text view showing exactly the text.
ui::KitText* kitTextShowing(juce::Component& root, const juce::String& text)
{
    // The root is tested before its children and the search goes depth first, so the outermost
    // match wins. The text must be equal as a whole, and null means that nothing shows it.
    if (auto* hit = dynamic_cast<ui::KitText*>(&root); hit != nullptr && hit->getText() == text)
        return hit;
    for (auto* child : root.getChildren())
        if (auto* hit = kitTextShowing(*child, text))
            return hit;
    return nullptr;
}

class ChoiceControlsTest : public testing::KitTest
{
protected:
    // Routes left open by a test are closed before the base class tears down what they were opened
    // on.
    void TearDown() override
    {
        closeAllRoutes();
        KitTest::TearDown();
    }

    // Null when no route is open or the current one holds no ChoiceDialog. The dialog goes away
    // with its route, so tests fetch it again after each opening instead of keeping the pointer.
    ChoiceDialog* openDialog()
    {
        auto* route = navigator.currentRoute();
        return route != nullptr ? testing::findView<ChoiceDialog>(*route) : nullptr;
    }

    // Names count from 1 while rows count from 0, so "Mode 2" is row 1. Zero gives an empty list.
    static ChoiceList choices(int n)
    {
        ChoiceList list;
        for (int i = 1; i <= n; ++i)
            list.push_back("Mode " + std::to_string(i));
        return list;
    }

    // Activates the button by its Return key handler, which needs neither keyboard focus nor a
    // window on screen.
    static void tap(EditorGlassButton& button) { button.keyPressed(juce::KeyPress(juce::KeyPress::returnKey)); }
};

// Opening returns a task that completes when the dialog closes: with the choice for a tapped row,
// and with an empty optional for cancel or the close mark. Tests therefore settle first, then
// check completion and value separately, since an unfinished task and a dismissed dialog mean
// different things.
TEST_F(ChoiceControlsTest, TheDialogListsEveryChoiceAndClosesWithTheTappedOne)
{
    // Five rows still get their natural 314; from six on the limit stays at 360 and the list
    // scrolls.
    EXPECT_EQ(choiceDialogListHeightLimit(5), 314.0f);
    EXPECT_EQ(choiceDialogListHeightLimit(6), 360.0f);
    EXPECT_EQ(choiceDialogListHeightLimit(12), 360.0f);

    auto result = showTrameloChoiceDialog(choices(6), home, std::string("Mode 2"), "Slope");
    // Comparing the whole list proves that opening plays one haptic and no more.
    EXPECT_EQ(haptics, (std::vector<ui::HapticRequest> { ui::HapticRequest::mediumImpact }));
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(dialog->getRows().size(), 6u);
    EXPECT_EQ(dialog->getList().getHeight(), 360) << "six rows scroll within 360";
    EXPECT_TRUE(dialog->getRows()[1]->getLook().selected) << "the current value";
    EXPECT_FALSE(dialog->getRows()[0]->getLook().selected);
    // Row 1 is already selected, and tapping it must still return its value instead of counting as
    // a dismissal.
    tap(*dialog->getRows()[1]);
    settle();
    EXPECT_EQ(result.get(), std::string("Mode 2")) << "the current value can be picked again";

    result = showTrameloChoiceDialog(choices(5), home, std::nullopt, "Slope");
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getList().getHeight(), 314);
    auto* cancel = dynamic_cast<EditorPopupButton*>(testing::findViewWithId(*navigator.currentRoute(), "choice_dialog_cancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_FALSE(cancel->getOptions().primary);
    tap(*cancel);
    settle();
    ASSERT_TRUE(result.isComplete());
    EXPECT_FALSE(result.get().has_value());

    result = showTrameloChoiceDialog(choices(2), home, std::nullopt, "Slope");
    tap(openDialog()->getCloseButton());
    settle();
    EXPECT_TRUE(result.isComplete() && ! result.get().has_value()) << "the close mark";

    // Cleared because the dialogs opened above have left their own entries, which would hide
    // whether the empty list plays anything.
    haptics.clear();
    result = showTrameloChoiceDialog({}, home, std::nullopt, "Slope");
    // Complete without a settle: nothing was opened, so there is nothing to wait for.
    EXPECT_TRUE(result.isComplete() && ! result.get().has_value());
    EXPECT_EQ(navigator.currentRoute(), nullptr);
    EXPECT_TRUE(haptics.empty()) << "an empty list opens nothing and plays nothing";
}

TEST_F(ChoiceControlsTest, TheMenuSitsUnderItsAnchorAndFallsBackToTheDialog)
{
    const struct
    {
        juce::Rectangle<float> anchor;
        float left, top, width;
    } cases[] = {
        { { 100, 50, 60, 30 }, 100, 79, 124 },
        { { 740, 50, 60, 30 }, 800 - 124 - 8, 79, 124 },
        { { 2, 50, 200, 30 }, 8, 79, 200 },
        { { 100, 590, 60, 30 }, 100, 592, 124 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.anchor.toString());
        const auto placement = anchoredChoiceMenuPlacement(c.anchor, { 800, 600 });
        EXPECT_EQ(placement.width, c.width);
        EXPECT_EQ(placement.position.left, c.left);
        EXPECT_EQ(placement.position.top, c.top);
        // The right value is a distance from the right edge, not a coordinate: for the first case
        // 800 - 100 - 124 = 576.
        EXPECT_EQ(placement.position.right, 800 - c.left - c.width);
    }
    // In a 100 wide area the upper bound is 100 - 124 - 8 = -32, below the lower bound of 8. The
    // clamp has to cope with crossed bounds and keep the left edge visible.
    EXPECT_EQ(anchoredChoiceMenuPlacement({ 0, 0, 60, 30 }, { 100, 100 }).position.left, 8.0f) << "the lower bound wins";

    juce::Component anchor;
    home.addAndMakeVisible(anchor);
    anchor.setBounds(740, 50, 60, 30);
    std::vector<std::string> picked;
    auto result = showTrameloAnchoredChoiceMenu(&anchor, choices(3), home, std::string("Mode 3"),
                                                [&](const std::string& c) { picked.push_back(c); });
    EXPECT_EQ(haptics, (std::vector<ui::HapticRequest> { ui::HapticRequest::lightImpact }));
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    // Lays the route out now, so that the bounds read next are the final ones.
    route->resized();
    EXPECT_EQ(route->getContent().getBounds().getX(), 800 - 124 - 8);
    EXPECT_EQ(route->getContent().getBounds().getWidth(), 124);
    // A cast to a reference throws if the content is not a popup surface, so a wrong type cannot
    // pass unnoticed.
    auto& rows = dynamic_cast<EditorPopupSurface&>(route->getContent()).getChild();
    // Closes the menu with index 2 as its result, as picking the third row would. The index has to
    // be turned back into "Mode 3" before the callback sees it.
    ui::Route::popFrom(*rows.getChildComponent(2), 2);
    settle();
    EXPECT_EQ(picked, (std::vector<std::string> { "Mode 3" })) << "the current item still reaches on-selected";

    // The fallback keeps the menu's contract: the pick reaches both the callback and the returned
    // task. No title can be passed here, so the dialog shows "Select".
    auto fallback = showTrameloAnchoredChoiceMenu(nullptr, choices(2), home, std::nullopt, [&](const std::string& c) { picked.push_back(c); });
    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr) << "no anchor: the dialog";
    EXPECT_NE(kitTextShowing(*navigator.currentRoute(), "Select"), nullptr);
    tap(*dialog->getRows()[0]);
    settle();
    EXPECT_EQ(picked.back(), "Mode 1");
    EXPECT_EQ(fallback.get(), std::string("Mode 1"));

    haptics.clear();
    // The anchor is valid here, so the empty list alone makes the call finish at once and
    // silently.
    EXPECT_TRUE(showTrameloAnchoredChoiceMenu(&anchor, {}, home, std::nullopt, [](const std::string&) {}).isComplete());
    EXPECT_TRUE(haptics.empty());
}

// In the compact layout the name has a set width and the chips divide the row equally. In the
// regular one the chips are as wide as their text and wrap below the name.
TEST_F(ChoiceControlsTest, ModeChipsShareARowOrWrapAndTheCurrentOneStillSelects)
{
    std::vector<std::string> picked;
    auto compact = buildDegradeModeSelectorTile(choices(3), "Mode", [&](const std::string& c) { picked.push_back(c); }, true, "Mode 2");
    home.addAndMakeVisible(*compact);
    compact->setBounds(0, 0, 300, 32);
    const auto& chips = compact->getChips();
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(compact->getName().getWidth(), 54);
    EXPECT_EQ(chips[0]->getWidth(), chips[2]->getWidth());
    EXPECT_EQ(chips[0]->getY(), chips[2]->getY());
    EXPECT_TRUE(chips[1]->getOptions().selected);
    // The label joins the tile's title and the choice, so the chip makes sense when read aloud
    // without its surroundings.
    EXPECT_EQ(chips[1]->getOptions().label, "Mode: Mode 2");
    tap(*chips[1]);
    EXPECT_EQ(picked, (std::vector<std::string> { "Mode 2" }));

    auto regular = buildDegradeModeSelectorTile(choices(6), "Mode", [](const std::string&) {}, false, std::nullopt);
    home.addAndMakeVisible(*regular);
    // The height is asked for at the same width that is then set; another width would wrap the
    // chips differently and the height would not match.
    regular->setBounds(0, 0, 160, juce::roundToInt(regular->getPreferredHeight(160)));
    EXPECT_GT(regular->getChips().back()->getY(), regular->getChips().front()->getY()) << "the chips wrap";
    EXPECT_GE(regular->getChips().front()->getY(), regular->getName().getBottom());
    EXPECT_GT(regular->getChips().front()->getWidth(), 28) << "as wide as its text";
    EXPECT_EQ(regular->getChips()[0]->getY(), regular->getChips()[1]->getY()) << "two short chips share a line";

    auto field = buildTrameloInlineChoiceField([] {}, "A choice text much longer than the field");
    // However long the text, the width stops at 76 + 18 + 2 + 12 = 108.
    EXPECT_LE(*field->getOptions().width, 76.0f + 18.0f + 2.0f + 12.0f);
    EXPECT_EQ(buildTrameloChoiceSettingTile("Slope", [] {}, "24 dB")->getOptions().label, "Slope: 24 dB");
}

} // namespace
} // namespace tramelo
