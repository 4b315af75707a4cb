// The editor's popups on the kit's navigator: button colours, the dropdown's
// menu (width, place, check mark, what a pick and a dismissal report), the
// glass menu on its host, and the glass dialog's result, which arrives only
// after its exit.
#include "app/widgets/editor_popup_ui.h"

#include "app/ui/kit_icon.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/feedback_dialog_route.h"
#include "app/widgets/tramelo_glass_menu_host.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace widgets;

// Every call makes a new view, so an item's builder can run again for the field, the menu and a
// rebuild without two parents sharing one component.
std::unique_ptr<juce::Component> popupText(const juce::String& t) { return std::make_unique<ui::KitText>(t, EditorPopupSurface::textStyle()); }

// Counts the root itself as well as everything below it, subclasses of T included. Visibility is
// not looked at, so a hidden view counts too.
template <typename T>
int popupCount(juce::Component& root)
{
    int n = dynamic_cast<T*>(&root) != nullptr ? 1 : 0;
    for (auto* c : root.getChildren())
        n += popupCount<T>(*c);
    return n;
}

// A tree without a text view and one whose text is empty both give "", so a check against "" means
// that nothing is readable, not that no view exists.
juce::String popupShownText(juce::Component& root)
{
    auto* t = testing::findView<ui::KitText>(root);
    return t != nullptr ? t->getText() : juce::String();
}

// The table fixes the order in which options win the fill: a given colour, then selected,
// destructive, primary and plain. The content colour follows selected alone, which is why a given
// colour over a selected button still has blue content.
TEST(EditorPopupButtonColours, SelectedBeatsDestructiveAndAGivenColourOnlyFills)
{
    using O = EditorPopupButton::Options;
    // The green occurs nowhere else in the table, so a fill that matches it can only have come
    // from o.color.
    const auto blue = juce::Colour(0xFF195EA0), white = juce::Colour(0xFFF4F4F4), given = juce::Colour(0xFF00FF00);
    struct Case
    {
        const char* name;
        O options;
        juce::Colour fill, content;
    };
    // Starts from default options and lets the row set only what it is about, so a row's flags are
    // exactly those written in it.
    const auto with = [](auto set) { O o; set(o); return o; };
    const Case cases[] = {
        { "plain", O {}, white.withAlpha(0.12f), white },
        { "primary", with([](O& o) { o.primary = true; }), juce::Colour(0x990095FF), white },
        { "destructive over primary", with([](O& o) { o.primary = o.destructive = true; }), juce::Colour(0x99C44A4A), white },
        { "selected over destructive", with([](O& o) { o.selected = o.destructive = true; }), juce::Colour(0xCCF4F4F4), blue },
        { "colour over selected", with([&](O& o) { o.selected = true; o.color = given; }), given, blue },
        { "colour over primary", with([&](O& o) { o.primary = true; o.color = given; }), given, white },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EditorPopupButton::fillColour(c.options), c.fill);
        EXPECT_EQ(EditorPopupButton::contentColour(c.options), c.content);
    }
}

// Adds nothing to the kit's fixture; it gives these tests their own suite name. The window,
// navigator, clock and settling come from KitTest.
class EditorPopupTest : public testing::KitTest
{
};

TEST_F(EditorPopupTest, AButtonWithoutAnActionIsHalfOpaqueAndIgnoresPresses)
{
    int presses = 0;
    EditorPopupButton::Options o;
    // Built while o still has no onPressed. The lines that follow give the action and the
    // selection to the second button only, so the order of these statements is what makes this one
    // disabled.
    EditorPopupButton disabled("Apply", o);
    o.onPressed = [&] { ++presses; };
    o.selected = true;
    EditorPopupButton enabled("Apply", o);
    for (auto* b : { &disabled, &enabled })
    {
        home.addAndMakeVisible(b);
        b->setBounds(0, 0, 100, 44);
    }
    EXPECT_NEAR(disabled.getAlpha(), 0.5f, 0.01f);
    EXPECT_FALSE(disabled.isEnabled());
    EXPECT_FALSE(disabled.getWantsKeyboardFocus());
    // The key goes straight to the handler, past keyboard focus. The button has to refuse it by
    // itself; not wanting focus would not be enough to pass.
    disabled.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    EXPECT_EQ(presses, 0);

    EXPECT_EQ(enabled.getAlpha(), 1.0f);
    enabled.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(testing::findView<ui::KitText>(enabled)->getStyle().colour, EditorChromeColours::editorBlue) << "selected content is blue";
    EXPECT_EQ(enabled.getPreferredHeight(100.0f), 44.0f) << "44 high at least";
}

// The tap rule rests on distance, not on time or on JUCE's own dragged flag: both releases below
// are held for 400 ms and flagged as dragged, and only the one that moved 50 px is refused.
TEST_F(EditorPopupTest, APressIsATapWhenItStayedPutHoweverLongItWasHeld)
{
    int presses = 0;
    EditorPopupButton::Options o;
    o.onPressed = [&] { ++presses; };
    EditorPopupButton button("Apply", o);
    home.addAndMakeVisible(button);
    button.setBounds(0, 0, 120, 44);
    // A release after a press held for 400 ms, which JUCE itself already counts as dragged.
    const auto release = [&](juce::Point<float> down, juce::Point<float> up) {
        const auto now = juce::Time::getCurrentTime();
        // The position is the release point, and the press point is passed separately as the
        // mouse-down position. The modifiers are empty, so a tap may not depend on the left button
        // being reported.
        const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), up, {}, 1.0f, 0, 0, 0, 0, &button, &button, now, down,
                                 now - juce::RelativeTime::milliseconds(400), 1, true);
        // Both handlers get the same event, whose position is already the release point. The
        // travel, 60 - 10 = 50 px in the first call, can be read only from the event's own
        // mouse-down position.
        button.mouseDown(e);
        button.mouseUp(e);
    };
    release({ 10.0f, 20.0f }, { 60.0f, 20.0f });
    EXPECT_EQ(presses, 0) << "a press that travelled 50 px inside the button is a swipe";
    // One pixel of travel must stay within the tolerance, as a finger or hand is rarely quite
    // still.
    release({ 10.0f, 20.0f }, { 11.0f, 20.0f });
    EXPECT_EQ(presses, 1) << "a slow, still press is a tap";
}

// The button's width is raised to 120, then capped at the overlay less 32, and that cap stops at
// 0. For 80 in 140: 120, capped to 108. For 300 in 200: capped to 168. For 80 in 20 the cap would
// be -12, so the width is 0.
TEST(EditorPopupDropdownWidth, AtLeast120AndAtMostTheOverlayLess32NeverNegative)
{
    const struct
    {
        float button, overlay, menu;
    } cases[] = {
        { 80, 800, 120 }, { 80, 140, 108 }, { 200, 800, 200 }, { 300, 200, 168 }, { 80, 32, 0 }, { 80, 20, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.button) + " in " + juce::String(c.overlay));
        EXPECT_EQ(EditorPopupDropdownBase::menuWidth(c.button, c.overlay), c.menu);
    }
}

// Drives a real field through its menu. A test calls show, then openMenu, then pick or a
// dismissal, then settle, and reads the outcome from the field and from changes.
class EditorDropdownTest : public testing::KitTest
{
protected:
    using Dropdown = EditorPopupDropdown<int>;

    // Makes a complete setup each time, as a caller's rebuild would: items 1, 2 and 3 and a
    // callback that records into this fixture. A test then alters only the part it is about.
    Dropdown::Setup setup(std::optional<int> value, bool withHint = false)
    {
        Dropdown::Setup s;
        s.decoration.label = "Meter";
        s.value = value;
        // The builder runs long after the loop has ended, so it must capture v by value; a
        // reference would dangle.
        for (int v : { 1, 2, 3 })
            s.items.push_back({ v, true, [v] { return popupText("Item " + juce::String(v)); } });
        s.onChanged = [this](const int& v) { changes.push_back(v); };
        if (withHint)
            s.hint = [] { return popupText("Choose"); };
        return s;
    }

    // Replaces the field of an earlier call, which leaves home when it is destroyed, but does not
    // clear changes. The width is a parameter because the menu's width derives from it.
    Dropdown& show(Dropdown::Setup s, int width = 80)
    {
        field = std::make_unique<Dropdown>(std::move(s));
        home.addAndMakeVisible(*field);
        field->setBounds(40, 30, width, 56);
        return *field;
    }

    // Opens through the field itself instead of a click. The result is null if the field refused
    // to open and no other route stands, so callers check it before use.
    ui::Route* openMenu()
    {
        field->open();
        auto* route = navigator.currentRoute();
        // Lays the route out now, so that its content's bounds can be read without waiting for the
        // message loop.
        if (route != nullptr)
            route->resized();
        return route;
    }

    // The menu's rows, as the menu shows them.
    std::vector<juce::Component*> rows(ui::Route& route)
    {
        // Casting to a reference throws if the menu's content is some other kind of view, so the
        // test fails here and not on a wrong list of rows.
        auto& surface = dynamic_cast<EditorPopupSurface&>(route.getContent());
        std::vector<juce::Component*> out;
        for (auto* r : surface.getChild().getChildren())
            out.push_back(r);
        return out;
    }

    // Closes the menu from inside a row, as a choice does. The route's result is the row's index,
    // not the item's value: index 1 stands for value 2 in the usual setup. The index is not
    // checked, so it must be below the number of rows.
    void pick(ui::Route& route, int index) { ui::Route::popFrom(*rows(route)[static_cast<std::size_t>(index)], index); }

    // Owned here so that a test can destroy the field while its menu is still open.
    std::unique_ptr<Dropdown> field;
    // Every value reported through onChanged, in order. Picks add up over a whole test unless it
    // clears the list, which is why later checks expect the earlier values too.
    std::vector<int> changes;
};

TEST_F(EditorDropdownTest, AnEightyWideFieldOpensA120WideMenuUnderItsLeftEdge)
{
    show(setup(2));
    auto* route = openMenu();
    ASSERT_NE(route, nullptr);
    const auto menu = route->getContent().getBounds();
    // The button's own bounds start at 0, 0. They are brought into the navigator's coordinates so
    // that they can be compared with the menu's place.
    const auto button = navigator.getLocalArea(&field->getButton(), field->getButton().getLocalBounds());
    EXPECT_EQ(menu.getWidth(), 120);
    EXPECT_EQ(menu.getX(), button.getX());
    EXPECT_EQ(menu.getY(), button.getBottom());
    // Three items of 44 and nothing between or around them.
    EXPECT_EQ(menu.getHeight(), 3 * 44);

    // The first menu has to be gone before the overlay shrinks, or the next one would open over
    // it.
    route->dismissByBarrier();
    settle();
    // An overlay 140 wide leaves 140 - 32 = 108, less than the minimum of 120. The field moves to
    // x = 10 so that its 80 px still fit in the narrower window.
    messenger.setBounds(0, 0, 140, 600);
    field->setBounds(10, 30, 80, 56);
    route = openMenu();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->getContent().getWidth(), 108) << "the overlay bound wins";
}

TEST_F(EditorDropdownTest, TheCurrentItemCarriesTheCheckAndPickingItStillReports)
{
    show(setup(2));
    EXPECT_EQ(popupShownText(field->getDisplay()), "Item 2");
    auto* route = openMenu();
    ASSERT_NE(route, nullptr);
    const auto shown = rows(*route);
    ASSERT_EQ(shown.size(), 3u);
    for (int i = 0; i < 3; ++i)
    {
        // The check mark is the only icon a row can hold here, as the items' own views are plain
        // text. Counting icons therefore tells whether the row is ticked.
        const bool ticked = popupCount<ui::KitIconView>(*shown[static_cast<std::size_t>(i)]) == 1;
        EXPECT_EQ(ticked, i == 1) << "row " << i;
    }
    // Index 1 is value 2, the one already shown. The field must not swallow this pick as no
    // change, since a caller may act on being told again.
    pick(*route, 1);
    settle();
    EXPECT_EQ(changes, std::vector<int> { 2 }) << "the current item is reported too";

    route = openMenu();
    pick(*route, 2);
    settle();
    EXPECT_EQ(changes, (std::vector<int> { 2, 3 }));
    // The caller has not rebuilt the field since the pick, so the field itself keeps the picked
    // value until a new one is handed down.
    EXPECT_EQ(field->getValue(), 3);
    EXPECT_EQ(popupShownText(field->getDisplay()), "Item 3");

    route = openMenu();
    route->dismissByBarrier();
    settle();
    EXPECT_EQ(changes.size(), 2u) << "a dismissal changes nothing";
    EXPECT_EQ(field->getValue(), 3);

    // The field shows its own pick, 3, and the caller last gave 2. A setup with 1 is a new
    // decision by the caller and replaces the pick.
    field->update(setup(1));
    EXPECT_EQ(field->getValue(), 1) << "the caller's new value wins over the pick";
    EXPECT_EQ(popupShownText(field->getDisplay()), "Item 1");
    field->update(setup(1));
    EXPECT_EQ(field->getValue(), 1);
}

TEST_F(EditorDropdownTest, AValueMatchingNoItemShowsTheHintOrNothingAndNoCheck)
{
    // 9 is none of the items 1, 2 and 3. The field keeps such a value but has no index for it, so
    // the display falls back to the hint.
    show(setup(9, true));
    EXPECT_FALSE(field->shownIndex().has_value());
    EXPECT_EQ(popupShownText(field->getDisplay()), "Choose");
    EXPECT_FALSE(field->isFrameEmpty());
    auto* route = openMenu();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(popupCount<ui::KitIconView>(route->getContent()), 0) << "no row is ticked";
    route->dismissByBarrier();
    settle();

    // The same unmatched value without a hint. Nothing is readable in the field now, yet the frame
    // does not count as empty: that depends on a value or a hint being there, not on text being
    // shown.
    show(setup(9));
    EXPECT_EQ(popupShownText(field->getDisplay()), "");
    EXPECT_FALSE(field->isFrameEmpty()) << "a value, if matching nothing, keeps the label up";
    show(setup(std::nullopt));
    EXPECT_EQ(popupShownText(field->getDisplay()), "");
    EXPECT_TRUE(field->isFrameEmpty()) << "no value and no hint: the label rests in its place";
}

TEST_F(EditorDropdownTest, ARebuildShowsTheNewHintBuilderAndErrorAndTheBuildersEntryWhenItHasOne)
{
    // Deliberately one view fewer than there are items, so that one setup has an entry for its
    // index and the next has none.
    const auto twoShortNames = [] {
        std::vector<std::unique_ptr<juce::Component>> views;
        views.push_back(popupText("One"));
        views.push_back(popupText("Two"));
        return views;
    };
    auto s = setup(2);
    s.selectedItemBuilder = twoShortNames;
    show(std::move(s), 160);
    // Value 2 sits at index 1, and the builder's second entry is "Two". It replaces the item's own
    // "Item 2" in the field.
    EXPECT_EQ(popupShownText(field->getDisplay()), "Two");
    // The height without an error, kept for the comparison at the end. Both are asked for at a
    // width of 160, so the width cannot explain a difference.
    const auto plainHeight = field->getPreferredHeight(160.0f);

    // Value 3 sits at index 2, but the builder makes only entries 0 and 1. The field must not read
    // past the list and shows the item's own view instead.
    s = setup(3);
    s.selectedItemBuilder = twoShortNames;
    field->update(std::move(s));
    EXPECT_EQ(popupShownText(field->getDisplay()), "Item 3") << "a list too short for the index: the item's own view";

    // The caller's rebuild brings a hint and an error it did not have before.
    s = setup(9, true);
    s.decoration.errorText = "Pick a meter";
    field->update(std::move(s));
    EXPECT_EQ(popupShownText(field->getDisplay()), "Choose");
    EXPECT_GT(field->getPreferredHeight(160.0f), plainHeight) << "room for the error under the frame";
}

TEST_F(EditorDropdownTest, WithoutItemsOrWithoutOnChangedItCannotOpen)
{
    auto empty = setup(1);
    empty.items.clear();
    auto readOnly = setup(1);
    readOnly.onChanged = nullptr;
    // Either lack is enough: a menu without items has nothing to show, and a pick without
    // onChanged would have nobody to tell.
    for (auto* s : { &empty, &readOnly })
    {
        show(*s);
        EXPECT_FALSE(field->getButton().isTappable());
        EXPECT_NEAR(field->getButton().getAlpha(), 0.5f, 0.01f);
        // Called directly, past the button that refuses taps, so open has to check for itself that
        // there is something to open.
        field->open();
        EXPECT_EQ(navigator.getNumRoutes(), 0);
    }
}

// A still click with the given buttons on the middle of a view.
void clickWith(juce::Component& c, juce::ModifierKeys buttons)
{
    const auto now = juce::Time::getCurrentTime();
    const auto at = c.getLocalBounds().getCentre().toFloat();
    // Press and release share one point and one time and are not flagged as dragged, so nothing
    // but the buttons can decide whether this is a tap. JUCE reports the released button in the
    // mouse-up event, hence the same modifiers for both.
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), at, buttons, 1.0f, 0, 0, 0, 0, &c, &c, now, at, now, 1, false);
    c.mouseDown(e);
    c.mouseUp(e);
}

// Right and middle clicks must do nothing on all three kinds of control. Each is sent the same
// still click, so a difference can only come from how that control reads the buttons.
TEST_F(EditorDropdownTest, OnlyThePrimaryButtonTapsButtonsCirclesAndMenuRows)
{
    int presses = 0, circleTaps = 0;
    EditorPopupButton::Options o;
    o.onPressed = [&] { ++presses; };
    EditorPopupButton button("Apply", o);
    home.addAndMakeVisible(button);
    button.setBounds(0, 0, 120, 44);
    EditorToolbarCircle::Options co;
    co.onTap = [&] { ++circleTaps; };
    EditorToolbarCircle circle(std::make_unique<juce::Component>(), co);
    home.addAndMakeVisible(circle);
    show(setup(1));

    const struct
    {
        const char* what;
        juce::ModifierKeys buttons;
        int taps;
    } cases[] = {
        { "right", juce::ModifierKeys::rightButtonModifier, 0 },
        { "middle", juce::ModifierKeys::middleButtonModifier, 0 },
        { "left", juce::ModifierKeys::leftButtonModifier, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Every case counts from zero, so the expected number is that of this click alone.
        presses = circleTaps = 0;
        changes.clear();
        clickWith(button, c.buttons);
        EXPECT_EQ(presses, c.taps) << "popup button";
        clickWith(circle, c.buttons);
        EXPECT_EQ(circleTaps, c.taps) << "toolbar circle";
        // Opened anew for each case, as a left click on a row closes the menu.
        auto* route = openMenu();
        ASSERT_NE(route, nullptr);
        clickWith(*rows(*route)[1], c.buttons);
        settle();
        EXPECT_EQ(changes.size(), static_cast<std::size_t>(c.taps)) << "menu row";
        // After a right or middle click the menu is still open. It has to go, or the next case
        // would read the rows of an old one.
        closeAllRoutes();
    }
}

// The caller rebuilds the field while its menu is open (an item went, one
// came): the row the user chooses stands for the value it showed.
TEST_F(EditorDropdownTest, APickAfterTheItemsChangedReportsTheValueTheRowShowed)
{
    show(setup(1));
    auto* route = openMenu();
    ASSERT_NE(route, nullptr);
    auto changed = setup(1);
    changed.items.erase(changed.items.begin() + 1); // 2 is gone: the items read 1, 3
    field->update(std::move(changed));
    // The open menu still has its three rows. Index 1 must be looked up in the values it was
    // opened with, 1, 2, 3, which gives 2; in the field's new items, 1 and 3, it would give 3.
    pick(*route, 1);
    settle();
    EXPECT_EQ(changes, std::vector<int> { 2 }) << "the second row showed 2, not the 3 now second";
    EXPECT_EQ(field->getValue(), 2);
    EXPECT_FALSE(field->shownIndex().has_value()) << "2 matches no item now";
    EXPECT_FALSE(field->isFrameEmpty()) << "a value is there, if matching nothing";

    // This menu is built from the changed items, so its rows show 1 and 3.
    route = openMenu();
    ASSERT_NE(route, nullptr);
    auto fewer = setup(1);
    // Only value 1 is left in the field, so index 1 now lies past the end of its items. Looking
    // the pick up there would read out of range; the menu's own values still give 3.
    fewer.items.resize(1);
    field->update(std::move(fewer));
    pick(*route, 1);
    settle();
    EXPECT_EQ(changes, (std::vector<int> { 2, 3 })) << "a row past the new items still reports its value";
}

TEST_F(EditorDropdownTest, AFieldGoneBeforeThePickTakesNothing)
{
    show(setup(1));
    auto* route = openMenu();
    ASSERT_NE(route, nullptr);
    // Fetched while the field exists, but owned by the open route. The row therefore outlives the
    // field and can still close the menu.
    auto& row = *rows(*route)[2];
    field.reset();
    // The result would stand for value 3. With the field gone there is nobody to take it, and the
    // pick must neither reach the destroyed field nor call onChanged.
    ui::Route::popFrom(row, 2);
    settle();
    EXPECT_TRUE(changes.empty());
}

TEST_F(EditorPopupTest, TheGlassMenuOpensAtItsInsetsAndItsHostClosesItOnEscape)
{
    // Filled in while the host builds its content. The host owns the view, so the pointer is good
    // only after the host is made and as long as it keeps that content.
    juce::Component* anchor = nullptr;
    TrameloGlassMenuHost host([&](juce::Component&, GlassMenuController&, bool) {
        auto c = std::make_unique<juce::Component>();
        anchor = c.get();
        return c;
    });
    home.addAndMakeVisible(host);
    host.setBounds(700, 20, 60, 30);

    std::vector<EditorGlassMenuItem<std::string>> items;
    items.push_back({ "a", true, 44.0f, [] { return popupText("Alpha"); } });
    // Disabled and only 30 high: the item still takes its own height in the menu.
    items.push_back({ "b", false, 30.0f, [] { return popupText("Beta"); } });
    EditorMenuConstraints c;
    c.minWidth = c.maxWidth = 150.0f;
    // Nearer the right edge: the menu ends at the right inset, then stays 8 inside the overlay.
    auto result = showEditorGlassMenu<std::string>(*anchor, items, { 700, 50, 40, 550 }, c);
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    route->resized();
    // The right inset of 40 puts the menu's right edge at 760 in an overlay 800 wide, so x is 760
    // - 150 = 610. The top inset gives y = 50, and the rows add up to 44 + 30 = 74.
    EXPECT_EQ(route->getContent().getBounds(), juce::Rectangle<int>(610, 50, 150, 74));
    EXPECT_TRUE(host.getController().isOpen());

    // The key goes to the host, not to the route: the host has to find the menu opened from its
    // anchor and close it.
    EXPECT_TRUE(host.keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    ASSERT_TRUE(result.isComplete());
    // A dismissal completes the result but leaves it without a value, so a caller must check for
    // one before using it.
    EXPECT_FALSE(result.get().has_value());
    EXPECT_FALSE(host.getController().isOpen());

    // The menu would start at 95 from the top and end 5 from the right. Keeping 8 from each edge
    // allows at most 100 - 8 - 40 = 52 in both directions.
    EXPECT_EQ(editorGlassMenuBox({ 100, 100 }, { 95, 95, 5, 5 }, { 40, 40 }), juce::Rectangle<float>(52, 52, 40, 40)) << "kept inside";
    // An overlay of 20 less 8 on both sides leaves only 4. An empty menu there must still give a
    // width of 0, not a negative one.
    EXPECT_EQ(editorGlassMenuBox({ 20, 20 }, { 0, 0, 20, 20 }, { 0, 0 }).getWidth(), 0.0f);
}

TEST_F(EditorPopupTest, AGlassMenuAnswersTheChosenValueAndSkipsDisabledItems)
{
    std::vector<EditorGlassMenuItem<int>> items;
    items.push_back({ 10, true, 44.0f, [] { return popupText("Ten"); } });
    items.push_back({ 20, false, 44.0f, [] { return popupText("Twenty"); } });
    auto result = showEditorGlassMenu<int>(home, items, { 10, 10, 600, 500 });
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    auto& rowsParent = dynamic_cast<EditorPopupSurface&>(route->getContent()).getChild();
    auto* disabled = rowsParent.getChildComponent(1);
    EXPECT_NEAR(disabled->getAlpha(), 0.5f, 0.01f);
    // The rows answer with an index here too: 0 is turned into the first item's value, 10, before
    // the caller sees it.
    ui::Route::popFrom(*rowsParent.getChildComponent(0), 0);
    EXPECT_EQ(result.get(), 10);
}

// A dialog whose content closes it with a number.
std::unique_ptr<juce::Component> popupNumberDialog()
{
    auto body = std::make_unique<EditorPopupSurface>(popupText("Body"), ui::EdgeInsets::all(14.0f), 24.0f);
    body->setSize(200, 100);
    return body;
}

TEST_F(EditorPopupTest, TheDialogsResultArrivesOnlyAfterItsExit)
{
    // Animations are on and time moves only through advance, so the test can stop a single
    // millisecond before the exit ends.
    enableAnimations();
    useFakeClock();
    auto result = showEditorGlassDialog<int>(popupNumberDialog, home);
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    advance(250);
    // Advancing the clock does not draw by itself. The pump runs until a frame has seen the new
    // time and ended the entrance.
    ASSERT_TRUE(pumpUntil([&] { return ! route->isAnimating(); }));
    EXPECT_EQ(route->getContent().getAlpha(), 1.0f);

    ui::Route::popFrom(route->getContent(), 7);
    // One millisecond short of the 250 ms exit. The route must still be on the navigator and the
    // result open, though 7 is already decided.
    advance(249);
    // A frame at 249 ms has drawn the dialog almost gone; the caller still waits.
    ASSERT_TRUE(pumpUntil([&] { return route->getContent().getAlpha() < 0.05f; }));
    EXPECT_FALSE(result.isComplete());
    EXPECT_EQ(navigator.getNumRoutes(), 1);

    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return result.isComplete(); }));
    EXPECT_EQ(result.get(), 7);
}

TEST_F(EditorPopupTest, ANonDismissibleDialogIgnoresEscapeAndTheBarrier)
{
    EditorGlassDialogOptions options;
    options.barrierDismissible = false;
    auto result = showEditorGlassDialog<int>(popupNumberDialog, home, options);
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    // The route may take the key without acting on it; only taking it and starting to close would
    // fail. The key press stands first because isClosing has to be read after it.
    EXPECT_FALSE(route->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)) && route->isClosing());
    route->dismissByBarrier();
    // The third way out from outside, after Escape and the barrier: the navigator's back is
    // refused as well.
    navigator.back();
    settle();
    EXPECT_FALSE(result.isComplete());
    EXPECT_EQ(navigator.currentRoute(), route);

    // The option stops dismissals from outside only. The dialog's own content can still close it
    // and deliver a value.
    ui::Route::popFrom(route->getContent(), 3);
    settle();
    EXPECT_EQ(result.get(), 3);

    auto dismissible = showEditorGlassDialog<int>(popupNumberDialog, home);
    navigator.currentRoute()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    settle();
    ASSERT_TRUE(dismissible.isComplete());
    EXPECT_FALSE(dismissible.get().has_value()) << "Escape dismisses: no value";
}

TEST_F(EditorPopupTest, TabWrapsAroundInsideTheDialog)
{
    std::vector<std::unique_ptr<EditorPopupButton>> owned; // the test's: the column only shows them
    // The same buttons in the order they were made, which is also the order the focus is expected
    // to follow.
    std::vector<EditorPopupButton*> buttons;
    showEditorGlassDialog<int>([&] {
        auto column = std::make_unique<juce::Component>();
        for (const char* label : { "One", "Two" })
        {
            EditorPopupButton::Options o;
            // An empty action, but needed: a button without one is disabled and wants no keyboard
            // focus, so the traverser would pass it by.
            o.onPressed = [] {};
            // emplace_back returns the element it added, so one statement stores the owner in one
            // list and the plain pointer in the other.
            auto* b = buttons.emplace_back(owned.emplace_back(std::make_unique<EditorPopupButton>(label, o)).get());
            column->addAndMakeVisible(b);
            // The button is already counted, so the first sees a size of 1 and goes to x = 0, the
            // second to x = 100. Being side by side without overlap gives them a clear left to
            // right order.
            b->setBounds(buttons.size() == 1 ? 0 : 100, 0, 90, 44);
        }
        column->setSize(200, 44);
        return column;
    }, home);
    ASSERT_EQ(buttons.size(), 2u);
    // A component asks its parents for the traverser until a focus container answers, so asking
    // the button yields the one that rules inside the dialog.
    auto traverser = buttons[0]->createKeyboardFocusTraverser();
    EXPECT_EQ(traverser->getNextComponent(buttons[0]), buttons[1]);
    EXPECT_EQ(traverser->getNextComponent(buttons[1]), buttons[0]) << "past the last, back to the first";
    EXPECT_EQ(traverser->getPreviousComponent(buttons[0]), buttons[1]);
}

TEST_F(EditorPopupTest, WithReducedMotionTheDialogAndTheRevealShowAtOnce)
{
    // Animations are left off, and the clock is never advanced before the first results are read.
    // Whatever is complete here was complete without any time passing.
    useFakeClock();
    auto result = showEditorGlassDialog<int>(popupNumberDialog, home);
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->getAnimationValue(), 1.0f);
    EXPECT_FALSE(route->isAnimating());
    EXPECT_EQ(route->getOptions().enterMs, 0);
    // An entrance that moves or scales the content must leave nothing behind when it is skipped.
    EXPECT_EQ(route->getContent().getTransform(), juce::AffineTransform());
    ui::Route::popFrom(route->getContent(), 5);
    EXPECT_EQ(result.get(), 5) << "no exit to wait for";

    EditorPopupReveal reveal(popupText("Popup"));
    home.addAndMakeVisible(reveal);
    reveal.setBounds(10, 10, 100, 40);
    EXPECT_EQ(reveal.getValue(), 1.0f);
    EXPECT_EQ(reveal.getChild().getAlpha(), 1.0f);

    // Switched on only now, as the reveal above had to be made without motion.
    enableAnimations();
    EditorPopupReveal animated(popupText("Popup"));
    home.addAndMakeVisible(animated);
    animated.setBounds(10, 10, 100, 40);
    EXPECT_EQ(animated.getValue(), 0.0f);
    // Halfway through the reveal's 160 ms. Only a value strictly between the ends is asked for, so
    // the curve may change without breaking the test.
    advance(80);
    EXPECT_GT(animated.getValue(), 0.0f);
    EXPECT_LT(animated.getValue(), 1.0f);
    advance(80);
    EXPECT_EQ(animated.getValue(), 1.0f);
}

// Sharp black and white stripes 2 px wide, as a waveform, a playhead or a
// track header's name are to a popup over them; counts its paints.
class PopupStripes : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        ++paints;
        for (int x = 0; x < getWidth(); x += 2)
        {
            // x / 2 is the stripe's number: 0 and 1 give stripe 0, white; 2 and 3 give stripe 1,
            // black. Neighbouring stripes thus differ by the full brightness range.
            g.setColour((x / 2) % 2 == 0 ? juce::Colours::white : juce::Colours::black);
            g.fillRect(x, 0, 2, getHeight());
        }
    }
    // Open to the tests, which set it to 0 before a render and read how often this view was
    // painted during it.
    int paints = 0;
};

// A blank block of a fixed height: a card's content without any text of its own.
class PopupBlank : public juce::Component, public ui::PreferredHeight
{
public:
    float getPreferredHeight(float) const override { return 120.0f; }
};

// The largest step in brightness between neighbouring pixels of a row.
float popupSharpestStep(const juce::Image& image, int y, int fromX, int toX)
{
    // Also the answer for a range with fewer than two pixels. An empty range would thus pass as
    // perfectly smooth, so callers have to make sure that the range is wide enough.
    float largest = 0.0f;
    // Stops one pixel early because each step reads the next pixel as well; toX itself is never
    // read.
    for (int x = fromX; x + 1 < toX; ++x)
        largest = std::max(largest, std::abs(image.getPixelAt(x + 1, y).getBrightness() - image.getPixelAt(x, y).getBrightness()));
    return largest;
}

// The editor's glass dialog, its glass menu and a popup surface laid over a
// view (as the clip popup and the top bar's popups are) draw what lies under
// their card blurred beneath their glass: the stripes melt under the card
// and stay sharp beside it.
TEST_F(EditorPopupTest, TheEditorsGlassSurfacesFrostWhatLiesUnderTheirCard)
{
    struct Case
    {
        const char* name;
        std::function<juce::Rectangle<int>(juce::Component& page)> open; // the card, in the page
        float sharpBeside;                                              // a barrier dims the stripes around a dialog
    };
    // Declared outside the cases because the surface must still be on the page when the image is
    // rendered, after the function that opens it has returned.
    std::unique_ptr<EditorPopupSurface> laid;
    const Case cases[] = {
        { "dialog",
          [&](juce::Component& page) {
              // The content has no text and there are no actions, as sharp letters on the card
              // would look like stripes showing through.
              showEditorGlassDialog<bool>([] { return std::make_unique<EditorGlassAlertDialog>(std::make_unique<PopupBlank>(), nullptr,
                                                                                                std::vector<EditorAlertAction> {}); },
                                          page);
              auto* alert = testing::findView<EditorGlassAlertDialog>(*navigator.currentRoute());
              // Without an alert the rectangle is empty, and the size checks below stop the test
              // before any pixel is read.
              return alert == nullptr ? juce::Rectangle<int>() : page.getLocalArea(alert, alert->getCardBounds());
          },
          0.3f },
        { "menu",
          [&](juce::Component& page) {
              std::vector<EditorGlassMenuItem<int>> items;
              for (int i = 0; i < 3; ++i)
                  items.push_back({ i, true, 44.0f, [] { return std::make_unique<juce::Component>(); } });
              EditorMenuConstraints width;
              width.minWidth = width.maxWidth = 300.0f;
              // The insets leave 800 - 100 - 400 = 300 across and 600 - 100 - 368 = 132 down,
              // exactly the fixed width and three rows of 44.
              showEditorGlassMenu<int>(page, items, { 100, 100, 400, 368 }, width);
              auto& card = navigator.currentRoute()->getContent();
              return page.getLocalArea(&card, card.getLocalBounds());
          },
          0.9f },
        { "surface over a view",
          [&](juce::Component& page) {
              laid = std::make_unique<EditorPopupSurface>(std::make_unique<juce::Component>(), ui::EdgeInsets {}, 24.0f);
              page.addAndMakeVisible(*laid);
              laid->setBounds(100, 200, 300, 60);
              return laid->getBounds();
          },
          0.9f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PopupStripes stripes;
        home.addAndMakeVisible(stripes);
        stripes.setBounds(0, 0, 800, 600);
        // Opened after the stripes are in place, so the popup lies over them and they are what its
        // frost takes in.
        const auto card = c.open(home);
        // Wide enough for a real row of pixels under the card once 8 are left off at both sides,
        // and tall enough for rows 26 from its top and bottom.
        ASSERT_GT(card.getWidth(), 120);
        ASSERT_GT(card.getHeight(), 50);
        const auto shot = testing::renderOffscreen(messenger, 800, 600);
        // Rows clear of the rounded corners, columns clear of the rim.
        for (const int y : { card.getY() + 26, card.getCentreY(), card.getBottom() - 26 })
        {
            SCOPED_TRACE(y);
            EXPECT_GT(popupSharpestStep(shot, y, 2, std::max(4, card.getX() - 4)), c.sharpBeside) << "beside the card";
            // Unblurred stripes would step by up to 1.0 here. The limit of 0.05 leaves room for
            // the soft waves a blur may keep, but not for an edge.
            EXPECT_LT(popupSharpestStep(shot, y, card.getX() + 8, card.getRight() - 8), 0.05f) << "under the card";
        }
        // The popup and the laid surface are both removed so that the next case's image holds only
        // its own card.
        closeAllRoutes();
        laid.reset();
    }
}

// The frost is taken as the surface first shows and again only when it
// lands elsewhere or opens anew: a repaint in place paints nothing under it.
TEST_F(EditorPopupTest, AFrostedSurfaceTakesWhatLiesUnderItOnlyWhenItMovesOrOpensAnew)
{
    PopupStripes stripes;
    home.addAndMakeVisible(stripes);
    stripes.setBounds(0, 0, 800, 600);
    EditorPopupSurface surface(std::make_unique<juce::Component>(), ui::EdgeInsets {}, 24.0f);
    home.addAndMakeVisible(surface);
    surface.setBounds(100, 200, 300, 60);
    // Without frost the stripes would be painted once per render, and the counts of 1 below would
    // hold for the wrong reason.
    ASSERT_TRUE(surface.isFrosted());
    // Renders the whole window once and tells how often the stripes were painted for it: once for
    // the window itself, and once more if the surface took its frost anew.
    const auto pass = [&] {
        stripes.paints = 0;
        testing::renderOffscreen(messenger, 800, 600);
        return stripes.paints;
    };
    EXPECT_EQ(pass(), 2) << "the window, and what lies under the card";
    EXPECT_EQ(pass(), 1) << "the window only";
    surface.setTopLeftPosition(120, 200);
    EXPECT_EQ(pass(), 2) << "moved";
    EXPECT_EQ(pass(), 1);
    // The surface has not moved since the last pass, so the second paint can come only from this
    // call.
    surface.retakeFrost();
    EXPECT_EQ(pass(), 2) << "opened anew";
}

// A dialog's frost may be taken as it begins to enter, while its barrier
// has barely begun to dim the page; once in, its card is as dark as one
// that showed at once.
TEST_F(EditorPopupTest, ADialogFrostedAsItEntersMatchesOneShownAtOnce)
{
    PopupStripes stripes;
    home.addAndMakeVisible(stripes);
    stripes.setBounds(0, 0, 800, 600);
    // Settles first, so the card is where it will stay. The point is in home's coordinates;
    // without an alert it is 0, 0.
    const auto cardCentre = [&] {
        settle();
        auto* alert = testing::findView<EditorGlassAlertDialog>(*navigator.currentRoute());
        return alert == nullptr ? juce::Point<int>() : home.getLocalArea(alert, alert->getCardBounds()).getCentre();
    };
    const auto open = [&] {
        showEditorGlassDialog<bool>([] { return std::make_unique<EditorGlassAlertDialog>(std::make_unique<PopupBlank>(), nullptr, std::vector<EditorAlertAction> {}); },
                                    home);
    };
    // The reference is taken with animations off: the barrier is at its full strength from the
    // first frame, so this is how dark the card has to be.
    open();
    const auto at = cardCentre();
    const auto atOnce = testing::renderOffscreen(messenger, 800, 600).getPixelAt(at.x, at.y);
    closeAllRoutes();

    enableAnimations();
    useFakeClock();
    open();
    // One millisecond in, the barrier has hardly darkened the page. A frost taken now without
    // allowing for that would leave the card too bright at the end.
    advance(1);
    testing::renderOffscreen(messenger, 800, 600); // takes the frost now
    advance(300);
    ASSERT_TRUE(pumpUntil([&] { return ! navigator.currentRoute()->isAnimating(); }));
    // The two pixels can be compared only if the card stands in the same place both times.
    ASSERT_EQ(cardCentre(), at);
    const auto entered = testing::renderOffscreen(messenger, 800, 600).getPixelAt(at.x, at.y);
    EXPECT_NEAR(entered.getBrightness(), atOnce.getBrightness(), 0.02f) << entered.toDisplayString(true) << " against " << atOnce.toDisplayString(true);
    closeAllRoutes();
}

TEST_F(EditorPopupTest, TheScrollViewAlwaysShowsAThinScrollbar)
{
    auto tall = std::make_unique<juce::Component>();
    tall->setSize(100, 600);
    EditorPopupScrollView scroll(std::move(tall));
    // 100 high against a content of 600, so there is something to scroll.
    scroll.setBounds(0, 0, 200, 100);
    EXPECT_TRUE(scroll.getViewport().isVerticalScrollBarShown());
    EXPECT_EQ(scroll.getViewport().getScrollBarThickness(), 4);
    // The height asked for is the content's full 600 plus 28, not the 100 the view has been given.
    EXPECT_EQ(scroll.getPreferredHeight(200.0f), 600.0f + 28.0f);
}

} // namespace
} // namespace tramelo
