/*
 * Checks how the project's crossfade mode is shown, chosen and stored. The label, icon and choice
 * functions are called directly; the card is laid out in the home page and its menu, a route on
 * the navigator, is driven by popping it with a mode, by presses and by keys. The fixture stands
 * for the project: setting() gives the code under test callbacks over the fixture's own fields, so
 * a choice shows as a new stored text and raised counters. Opening, closing and choosing finish on
 * later turns, so settle() comes between such an action and its checks.
 */
#include "app/screens/audio_editor/settings/crossfade_mode_selector.h"

#include "app/ui/route.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/dropdown_keys.h"
#include "tests/support/still_press.h"

#include <optional>

namespace tramelo
{
namespace
{
const L10nContext crossfadeEnglish { Locale::parse("en"), nullptr };

class CrossfadeModeSelectorTest : public testing::KitTest
{
protected:
    // A failed ASSERT leaves a test early, perhaps with a menu still open, so routes are closed
    // before the base fixture is taken down.
    void TearDown() override
    {
        closeAllRoutes();
        KitTest::TearDown();
    }

    // The callbacks capture the fixture and read its fields when called, not when the setting is
    // built. A test can therefore change writable or editorMounted after the selector exists and
    // the selector meets the new value.
    CrossfadeModeSetting setting()
    {
        return {
            [this] { return stored; },
            [this] { return writable; },
            [this](const std::function<void()>& change) {
                // The change runs inside the call; a stub that just counted would lose whatever
                // the code under test does in it.
                change();
                ++settingsRebuilds;
            },
            [this](std::string mode) { stored = std::move(mode); },
            [this] {
                ++fadeSyncs;
                // Already finished, so a choice never stays waiting on the engine here.
                return async::Task<>::completed();
            },
            [this] { ++autosaves; },
            [this] { return editorMounted; },
        };
    }

    // The menu opened from a card laid out in the home page.
    juce::Component& openMenuOf(CrossfadeModeSelector& selector)
    {
        home.addAndMakeVisible(selector);
        selector.setBounds(20, 80, 320, static_cast<int>(CrossfadeModeSelector::height));
        home.setBounds(messenger.getLocalBounds());
        // The menu is opened without a press, so tests of what follows do not depend on the card's
        // click handling. The returned content lives with its route and is not to be used once the
        // menu has closed.
        selector.openMenu();
        settle();
        EXPECT_EQ(navigator.getNumRoutes(), 1);
        return navigator.currentRoute()->getContent();
    }

    // An alias of "equal_power", not the canonical text: it shows as equal power, yet choosing
    // equal power still rewrites it.
    std::string stored = "crossfade";
    bool writable = true, editorMounted = true;
    int settingsRebuilds = 0, fadeSyncs = 0, autosaves = 0;
};

TEST_F(CrossfadeModeSelectorTest, AnyStoredTextShowsAsItsMode)
{
    // Empty and unknown texts fall back to equal power, while " OFF " is matched in spite of its
    // capitals and outer spaces. "none" and "fade" are further spellings of off and linear.
    const std::pair<const char*, const char*> cases[] = {
        { "crossfade", "Equal Power Crossfade" }, { "", "Equal Power Crossfade" }, { "whatever", "Equal Power Crossfade" },
        { " OFF ", "Off" },                       { "none", "Off" },                { "cut", "Cut" },
        { "fade", "Linear Crossfade" },           { "s-curve", "S-Curve Crossfade" },
    };
    for (const auto& [mode, label] : cases)
        EXPECT_EQ(projectCrossfadeModeLabel(mode, crossfadeEnglish), label) << mode;
    EXPECT_EQ(projectCrossfadeModeIcon("crossfade"), "assets/daw/crossfade_equal_power.svg");
    // The icon accepts aliases as the label does: "x-s" is one more spelling of the S-curve.
    EXPECT_EQ(projectCrossfadeModeIcon("x-s"), "assets/daw/crossfade_s_curve.svg");
    EXPECT_EQ(projectCrossfadeModeLabel("linear", L10nContext { Locale::parse("ko"), nullptr }), "선형 크로스페이드");
    EXPECT_EQ(projectCrossfadeModeLabel("cut", L10nContext { Locale::parse("ja"), nullptr }), "カット");
}

TEST_F(CrossfadeModeSelectorTest, AChosenModeIsStoredOnlyWhenTheStoredTextDiffers)
{
    struct Case
    {
        const char* label;
        std::string stored;
        const char* chosen;
        bool writable;
        std::string after;
        bool changed;
    };
    // The comparison is between texts, not modes: "crossfade" to "equal_power" keeps the mode but
    // counts as a change, while "cut" to "cut" does nothing.
    const Case cases[] = {
        { "the alias becomes canonical although the mode stays", "crossfade", "equal_power", true, "equal_power", true },
        { "a new mode", "equal_power", "cut", true, "cut", true },
        { "the stored canonical mode: nothing", "cut", "cut", true, "cut", false },
        { "a listen-only session keeps its mode", "equal_power", "off", false, "equal_power", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        stored = c.stored;
        writable = c.writable;
        // The cases share one fixture, so counts left from the case before would be added to this
        // one.
        settingsRebuilds = fadeSyncs = autosaves = 0;
        EXPECT_EQ(chooseProjectCrossfadeMode(c.chosen, setting()), c.changed);
        EXPECT_EQ(stored, c.after);
        // A stored change brings one rebuild, one fade sync and one autosave; a refused or
        // needless choice brings none of them.
        const int expected = c.changed ? 1 : 0;
        EXPECT_EQ(settingsRebuilds, expected);
        EXPECT_EQ(fadeSyncs, expected);
        EXPECT_EQ(autosaves, expected);
    }
}

TEST_F(CrossfadeModeSelectorTest, TheMenuMarksTheModeAndOnlyAChoiceChangesIt)
{
    CrossfadeModeSelector selector(setting(), crossfadeEnglish);
    EXPECT_EQ(selector.getDescription(), "Equal Power Crossfade");

    auto& dismissed = openMenuOf(selector);
    EXPECT_GE(dismissed.getWidth(), static_cast<int>(CrossfadeModeSelector::menuMinWidth));
    EXPECT_LE(dismissed.getWidth(), static_cast<int>(CrossfadeModeSelector::menuMaxWidth));
    // Going back pops the menu without a mode, which must count as no choice.
    navigator.back();
    settle();
    EXPECT_EQ(stored, "crossfade");
    EXPECT_EQ(fadeSyncs, 0);

    // A row's press closes the menu with its mode.
    auto& menu = openMenuOf(selector);
    ui::Route::popFrom(menu, std::string("equal_power"));
    settle();
    EXPECT_EQ(stored, "equal_power");
    // The counters run from the start of the test, so one here also shows that the dismissed menu
    // added nothing.
    EXPECT_EQ(fadeSyncs, 1);
    EXPECT_EQ(autosaves, 1);
}

// The card opens its menu and a row chooses on a tap, slow or quick; a right
// or middle click does neither.
TEST_F(CrossfadeModeSelectorTest, TheCardAndTheMenuRowsTakeTapsAndIgnoreRightAndMiddleClicks)
{
    for (const auto& press : testing::stillPresses)
    {
        SCOPED_TRACE(press.what);
        // A tap in the previous round has stored "linear"; without this a right click that rightly
        // does nothing would fail its check.
        stored = "crossfade";
        CrossfadeModeSelector selector(setting(), crossfadeEnglish);
        home.addAndMakeVisible(selector);
        selector.setBounds(20, 80, 320, static_cast<int>(CrossfadeModeSelector::height));
        home.setBounds(messenger.getLocalBounds());
        testing::pressStill(selector, selector.getLocalBounds().getCentre().toFloat(), press);
        settle();
        EXPECT_EQ(navigator.getNumRoutes(), press.isTap ? 1 : 0) << "the card";
        // A tap has left a menu open, and openMenuOf expects to find exactly one route.
        closeAllRoutes();
        settle();

        auto& content = openMenuOf(selector);
        // The third row, Linear, under the 6 px margin; clear of its icon.
        const juce::Point<int> linear(120, 6 + 2 * 52 + 26);
        // Rows are 52 high, so y is 6 + 104 + 26 = 136, the middle of the third. JUCE returns the
        // deepest component at the point, so the press is converted to that component's own
        // coordinates below.
        auto* row = content.getComponentAt(linear);
        ASSERT_NE(row, nullptr);
        testing::pressStill(*row, row->getLocalPoint(&content, linear).toFloat(), press);
        settle();
        EXPECT_EQ(stored, press.isTap ? "linear" : "crossfade") << "the menu row";
        closeAllRoutes();
        settle();
    }
}

TEST_F(CrossfadeModeSelectorTest, AChoiceMadeAfterTheSettingsReplacedTheCardIsStillStoredButNotAfterTheEditorWent)
{
    for (const bool mounted : { true, false })
    {
        SCOPED_TRACE(mounted ? "the editor still shows" : "the editor went");
        stored = "crossfade";
        fadeSyncs = autosaves = 0;
        editorMounted = true;
        auto selector = std::make_unique<CrossfadeModeSelector>(setting(), crossfadeEnglish);
        auto& menu = openMenuOf(*selector);
        // The card is destroyed while its menu is open, as happens when the settings page is
        // rebuilt. The choice must then reach the project without going through the card.
        selector.reset();
        settle(); // the choice comes on a later turn, as a tap would
        ASSERT_NE(navigator.currentRoute(), nullptr) << "the menu stays for the card that replaced this one";
        // Changed after the menu opened, so the test passes only if the editor is asked about when
        // the choice arrives, not when the menu opens.
        editorMounted = mounted;
        ui::Route::popFrom(menu, std::string("s_curve"));
        settle();
        EXPECT_EQ(stored, mounted ? "s_curve" : "crossfade");
        EXPECT_EQ(fadeSyncs, mounted ? 1 : 0);
        EXPECT_EQ(autosaves, mounted ? 1 : 0);
    }
}

// A Tab stop: Return on the card opens the menu, the arrows light a row,
// Return or Space chooses it, Escape keeps the mode.
TEST_F(CrossfadeModeSelectorTest, TheKeysOpenTheMenuAndChooseAMode)
{
    using namespace testing::dropdown_keys;
    // With no row lit, Down starts at the first row and Up at the last, wherever the current mode
    // stands. Three Downs go off, cut, linear, and one Up returns to cut.
    const struct
    {
        const char* name;
        std::vector<K> keys;
        std::string stored;
    } cases[] = {
        { "Down Return", { down, enter }, "off" },
        { "Up Space", { up, space }, "s_curve" },
        { "three Down and one Up", { down, down, down, up, enter }, "cut" },
        { "Escape", { down, escape }, "crossfade" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        stored = "crossfade";
        CrossfadeModeSelector selector(setting(), crossfadeEnglish);
        EXPECT_TRUE(selector.getWantsKeyboardFocus());
        home.addAndMakeVisible(selector);
        selector.setBounds(20, 80, 320, static_cast<int>(CrossfadeModeSelector::height));
        home.setBounds(messenger.getLocalBounds());
        // The key is handed straight to the card, so focus is checked separately above.
        ASSERT_TRUE(selector.keyPressed(enter));
        settle();
        auto* route = navigator.currentRoute();
        ASSERT_NE(route, nullptr) << "Return opened no menu";
        EXPECT_TRUE(testing::pressEachKey(*route, c.keys, [this] { settle(); }));
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(navigator.getNumRoutes(), 0) << "the menu stayed open";
        // A menu left by a failed case would otherwise be counted in the next one.
        closeAllRoutes();
        home.removeChildComponent(&selector);
    }
}

TEST_F(CrossfadeModeSelectorTest, AViewersSelectorIsInert)
{
    auto selector = buildCrossfadeModeSelector(setting(), crossfadeEnglish, false);
    // Both start as true, so the check passes only if the selector really answers false for itself
    // and for its children.
    bool clicks = true, childClicks = true;
    selector->getInterceptsMouseClicks(clicks, childClicks);
    EXPECT_FALSE(clicks || childClicks);
    auto editable = buildCrossfadeModeSelector(setting(), crossfadeEnglish, true);
    EXPECT_NE(dynamic_cast<CrossfadeModeSelector*>(editable.get()), nullptr);

    auto missing = setting();
    // Just one callback is dropped from a complete setting: the constructor refuses it at once
    // instead of failing later at a choice.
    missing.syncAllClipFadesToEngine = nullptr;
    EXPECT_THROW(CrossfadeModeSelector(missing, crossfadeEnglish), std::invalid_argument);
}

} // namespace
} // namespace tramelo
