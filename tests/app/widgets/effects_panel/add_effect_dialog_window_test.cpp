#include "app/widgets/effects_panel/add_effect_dialog.h"

#include "app/ui/tr.h"

#include "tests/support/field_hint_ink.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::widgets
{
namespace
{
using AddEffectDialogWindowTest = testing::XvfbWindowTest;

AddEffectDialogRequest quietRequest()
{
    AddEffectDialogRequest request;
    request.pickBuiltIn = [](const std::string&) {};
    request.pickOnDevice = [](const std::string&) {};
    request.toggleFavorite = [](const std::string&) { return async::Task<>::completed(); };
    request.showPluginManager = [] { return async::Task<>::completed(); };
    return request;
}

// Each tab gives its search field the keyboard as soon as it shows: the empty
// field's hint must still say what it searches.
TEST_F(AddEffectDialogWindowTest, AnEmptySearchFieldWithTheKeyboardStillShowsItsHint)
{
    AddEffectDialog dialog(quietRequest(), 1440.0f, 900.0f);
    ASSERT_TRUE(showWindow(dialog));
    for (const int tab : { 0, 1 })
    {
        SCOPED_TRACE(tab);
        dialog.selectTab(tab);
        auto& field = dialog.searchField();
        ASSERT_TRUE(pumpUntil([&] { return field.isShowing(); }));
        field.grabKeyboardFocus();
        ASSERT_TRUE(pumpUntil([&] { return field.hasKeyboardFocus(false); }));
        EXPECT_GT(testing::inkRightOfCaret(field), 40) << "the hint went when the field took the keyboard";
    }
}

// The hints and the discovery button name what they search and scan as they
// stand, in every language.
TEST_F(AddEffectDialogWindowTest, TheSearchHintsAndTheDiscoveryButtonStayAsTheyStandInEveryLanguage)
{
    struct BackToEnglish
    {
        ~BackToEnglish() { ui::Translation::setLanguage("en"); }
    } backToEnglish;
    for (const auto* language : { "ko", "ja" })
    {
        SCOPED_TRACE(language);
        ui::Translation::setLanguage(language);
        AddEffectDialog dialog(quietRequest(), 1440.0f, 900.0f);
        dialog.selectTab(0);
        EXPECT_EQ(dialog.searchField().getTextToShowWhenEmpty(), "Search Tramelo FX");
        dialog.selectTab(1);
        EXPECT_EQ(dialog.searchField().getTextToShowWhenEmpty(), "Search on-device plugins");
        // With no plug-ins known: the message is translated, the button's label is not.
        const auto lines = dialog.shownLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_NE(lines[0], "No external plugins found");
        EXPECT_EQ(lines[1], "Discover Plug-ins");
    }
}

} // namespace
} // namespace tramelo::widgets
