#include "app/widgets/effects_panel/add_effect_dialog.h"

#include "app/ui/tr.h"

#include "tests/support/field_hint_ink.h"
#include "tests/support/scoped_kit_language.h"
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

// The hints and the discovery button are read in the user's language, as the
// rest of the dialog is.
TEST_F(AddEffectDialogWindowTest, TheSearchHintsAndTheDiscoveryButtonAreTranslated)
{
    testing::ScopedKitLanguage language("en");
    struct Case
    {
        const char* language;
        const char* fxHint;
        const char* deviceHint;
        const char* discover;
    };
    for (const auto& c : { Case { "en", "Search Tramelo FX", "Search on-device plugins", "Discover Plug-ins" },
                           Case { "ko", "Tramelo FX 검색", "이 기기의 플러그인 검색", "플러그인 찾기" },
                           Case { "ja", "Tramelo FX を検索", "このデバイスのプラグインを検索", "プラグインを探す" } })
    {
        SCOPED_TRACE(c.language);
        language.set(c.language);
        AddEffectDialog dialog(quietRequest(), 1440.0f, 900.0f);
        dialog.selectTab(0);
        EXPECT_EQ(dialog.searchField().getTextToShowWhenEmpty(), juce::String::fromUTF8(c.fxHint));
        dialog.selectTab(1);
        EXPECT_EQ(dialog.searchField().getTextToShowWhenEmpty(), juce::String::fromUTF8(c.deviceHint));
        // With no plug-ins known: the message, then the button's label.
        const auto lines = dialog.shownLines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], ui::tr("No external plugins found"));
        EXPECT_EQ(lines[1], juce::String::fromUTF8(c.discover));
    }
}

} // namespace
} // namespace tramelo::widgets
