#include "app/widgets/tramelo_locale_selector.h"

#include "app/ui/find_descendant.h"
#include "app/widgets/dropdown_rows.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/dropdown_keys.h"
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

// The screen holding the selector is replaced (a sign-in ending while the
// menu is open): the menu goes with it rather than staying over the next
// screen with a choice that no selector hears.
TEST_F(LocaleSelectorTest, TheMenuClosesWhenItsSelectorGoes)
{
    auto selector = std::make_unique<TrameloLocaleSelector>(locales, [](const Locale&) {});
    home.addAndMakeVisible(*selector);
    selector->setBounds(600, 10, 120, 48);
    auto& flag = selector->getFlagButton();
    tramelo::testing::pressStill(flag, flag.getLocalBounds().getCentre().toFloat(), tramelo::testing::stillPresses[0]);
    ASSERT_NE(dynamic_cast<GlassDropdownRoute*>(navigator.currentRoute()), nullptr);
    selector.reset();
    settle();
    EXPECT_EQ(navigator.currentRoute(), nullptr);
    closeAllRoutes();
}

// The open menu is walked with the keys: Down from no entry starts at the
// top, Up at the bottom, and the ends stay put; Return or Space chooses the
// lit entry as a tap does, Return with none lit chooses nothing, and Escape
// closes the menu. Opened from the keyboard, the menu could not be chosen from.
TEST_F(LocaleSelectorTest, TheMenusEntriesAreChosenWithTheKeys)
{
    using namespace tramelo::testing::dropdown_keys;
    const struct
    {
        const char* name;
        std::vector<K> keys;
        std::optional<int> lit;
        std::optional<std::string> chosen;
    } cases[] = {
        { "Down Return", { down, enter }, 0, "en" },
        { "Down Down Return", { down, down, enter }, 1, "ko" },
        { "Up Space", { up, space }, 2, "ja" },
        { "past the last and back", { down, down, down, down, up, enter }, 1, "ko" },
        { "past the first", { up, up, up, up, enter }, 0, "en" },
        { "Return with none lit, then Escape", { enter, escape }, std::nullopt, std::nullopt },
        { "Escape after Down", { down, escape }, 0, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<std::string> chosen;
        TrameloLocaleSelector selector(locales, [&](const Locale& locale) { chosen = locale.languageCode; });
        home.addAndMakeVisible(selector);
        selector.setBounds(600, 10, 120, 48);
        auto& flag = selector.getFlagButton();
        tramelo::testing::pressStill(flag, flag.getLocalBounds().getCentre().toFloat(), tramelo::testing::stillPresses[0]);
        auto* route = dynamic_cast<GlassDropdownRoute*>(navigator.currentRoute());
        ASSERT_NE(route, nullptr);
        auto* rows = tramelo::ui::findSelfOrDescendant<DropdownRows>(route->getContent());
        ASSERT_NE(rows, nullptr);
        std::optional<int> lit;
        for (std::size_t i = 0; i < c.keys.size(); ++i)
        {
            if (i + 1 == c.keys.size())
                lit = rows->highlightedRow();
            EXPECT_TRUE(route->keyPressed(c.keys[i])) << "key " << i << " passed on";
            settle();
        }
        EXPECT_EQ(lit, c.lit);
        EXPECT_EQ(navigator.getNumRoutes(), 0) << "the menu stayed open";
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_FALSE(selector.isMenuOpen());
        closeAllRoutes();
        home.removeChildComponent(&selector);
    }
}

} // namespace
