#include "app/widgets/effects_panel/add_effect_dialog.h"

#include "tests/support/field_hint_ink.h"
#include "tests/support/xvfb_window_fixture.h"

namespace tramelo::widgets
{
namespace
{
using AddEffectDialogWindowTest = testing::XvfbWindowTest;

// Each tab gives its search field the keyboard as soon as it shows: the empty
// field's hint must still say what it searches.
TEST_F(AddEffectDialogWindowTest, AnEmptySearchFieldWithTheKeyboardStillShowsItsHint)
{
    AddEffectDialogRequest request;
    request.pickBuiltIn = [](const std::string&) {};
    request.pickOnDevice = [](const std::string&) {};
    request.toggleFavorite = [](const std::string&) { return async::Task<>::completed(); };
    request.showPluginManager = [] { return async::Task<>::completed(); };
    AddEffectDialog dialog(std::move(request), 1440.0f, 900.0f);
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

} // namespace
} // namespace tramelo::widgets
