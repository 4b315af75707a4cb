#include "app/widgets/tramelo_locale_selector.h"

#include "app/widgets/tramelo_glass_dropdown.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/still_press.h"
#include "tests/support/temporary_folder.h"

#include <optional>

namespace
{
using namespace tramelo;
using namespace tramelo::widgets;

class LocaleSelectorTest : public tramelo::testing::KitTest
{
protected:
    tramelo::testing::TemporaryFolder folder;
    std::optional<PreferencesStore> preferences;
    LocaleProvider locales { [this]() -> PreferencesStore& {
                                if (! preferences.has_value())
                                    preferences.emplace(PreferencesStore::open(folder / "preferences.json"));
                                return *preferences;
                            },
                             [] { return std::vector<Locale>(); } };
};

// The menu opens where the flag button is: its top-right corner on the
// button's, growing down and to the left, whatever margin the page gives
// the selector from the window's right edge.
TEST_F(LocaleSelectorTest, MenuHangsFromTheFlagButtonsTopRightCorner)
{
    for (const int rightMargin : { 24, 60 })
    {
        SCOPED_TRACE(rightMargin);
        TrameloLocaleSelector selector(locales, [](const Locale&) {});
        home.addAndMakeVisible(selector);
        selector.setBounds(800 - rightMargin - 120, 10, 120, 48);
        auto& flag = selector.getFlagButton();
        tramelo::testing::pressStill(flag, flag.getLocalBounds().getCentre().toFloat(), tramelo::testing::stillPresses[0]);
        auto* route = dynamic_cast<GlassDropdownRoute*>(navigator.currentRoute());
        ASSERT_NE(route, nullptr);
        const auto button = navigator.getLocalArea(&flag, flag.getLocalBounds());
        const auto card = route->getCardBounds();
        EXPECT_EQ(card.getTopRight(), button.getTopRight());
        EXPECT_EQ(card.getWidth(), 204);
        closeAllRoutes();
        home.removeChildComponent(&selector);
    }
}

} // namespace
