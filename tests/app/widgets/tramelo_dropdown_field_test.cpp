/*
 * Checks a dropdown field from its setup object through to the value it reports. The fixture's
 * builder puts a field on the home page. A tap, a key or open() then pushes a menu route on the
 * navigator, and the tests look that route up again as the navigator's current one. Choices come
 * back through the field's change callback into a list on the fixture, so a test can tell a choice
 * from a dismissal. Rows are hit by coordinates worked out from the menu's fixed row height, so a
 * change to the row layout must be carried into those sums.
 */
#include "app/widgets/tramelo_dropdown_field.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "tests/app/widgets/golden_image.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/dropdown_keys.h"
#include "tests/support/expect_refused.h"
#include "tests/support/find_view.h"
#include "tests/support/offscreen_render.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tramelo
{
namespace
{

// A minimal option type. The field knows nothing about it beyond the text builder it is given and
// the equality below, by which a value can be matched to an option.
struct ExportRate
{
    int hz = 0;
    bool operator==(const ExportRate&) const = default;
};

// Sends press and release straight to the component's handlers, with no hit test or window in
// between, so a refusal has to come from the component itself. The point is in the component's own
// coordinates, and down and up share one event, so both carry the same button flags.
void tapDropdownAt(juce::Component& c, juce::Point<float> p, juce::ModifierKeys buttons = {})
{
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent e(juce::Desktop::getInstance().getMainMouseSource(), p, buttons, 1.0f, 0, 0, 0, 0, &c, &c, now, p, now, 1,
                             false);
    c.mouseDown(e);
    c.mouseUp(e);
}

class DropdownFieldTest : public testing::KitTest
{
protected:
    // Builds an enabled field 240 by 52 at (20, 20) on the home page and hands ownership to the
    // caller. Destroying the returned pointer therefore takes the field off the page, which the
    // rebuild tests rely on. The callback holds the fixture, not the field, so reports from an old
    // and a new field land in the same list.
    std::unique_ptr<widgets::TrameloDropdownFieldView> field(std::vector<ExportRate> options, ExportRate value)
    {
        widgets::TrameloDropdownFieldSetup<ExportRate> field;
        field.label = "Profile";
        field.options = std::move(options);
        field.value = value;
        field.textBuilder = [](const ExportRate& rate) { return juce::String(rate.hz) + " Hz"; };
        field.onChanged = [this](const ExportRate& rate) { changes.push_back(rate.hz); };
        auto made = widgets::makeTrameloDropdownField(std::move(field));
        home.addAndMakeVisible(*made);
        made->setBounds(20, 20, 240, 52);
        return made;
    }

    // Rates reported so far, oldest first. It starts empty for each test, but a test that loops
    // over several fields has to clear it itself.
    std::vector<int> changes;
};

// A disabled field may go without onChanged; none goes without its texts.
TEST(DropdownFieldServices, AFieldWithoutItsTextsOrAnEnabledOneWithoutItsChangeReportIsRefused)
{
    using S = widgets::TrameloDropdownFieldSetup<ExportRate>;
    // The base setup has both callbacks, so a refusal can only be due to the one that the named
    // edit removes.
    testing::expectEachRefused<S>({ { "textBuilder", [](S& s) { s.textBuilder = nullptr; } },
                                    { "onChanged", [](S& s) { s.onChanged = nullptr; } } },
                                  [] {
                                      S s;
                                      s.options = { { 44100 } };
                                      s.textBuilder = [](const ExportRate& r) { return juce::String(r.hz); };
                                      s.onChanged = [](const ExportRate&) {};
                                      return s;
                                  },
                                  [](S s) { widgets::makeTrameloDropdownField(std::move(s)); });
}

// A field built disabled without onChanged shows its value and offers no
// menu, even once enabled: it would be a choice that does nothing.
TEST_F(DropdownFieldTest, AFieldWithoutItsChangeReportNeverOpens)
{
    widgets::TrameloDropdownFieldSetup<ExportRate> setup;
    setup.label = "Profile";
    setup.options = { { 44100 }, { 48000 } };
    setup.value = { 48000 };
    setup.textBuilder = [](const ExportRate& rate) { return juce::String(rate.hz) + " Hz"; };
    // Has to be set before building: without onChanged, an enabled setup is refused outright.
    setup.enabled = false;
    const auto made = widgets::makeTrameloDropdownField(std::move(setup));
    home.addAndMakeVisible(*made);
    made->setBounds(20, 20, 240, 52);
    EXPECT_EQ(made->selectionText(), "48000 Hz");
    // Starts with the state it was built in, then enables it. The missing callback must keep the
    // field shut in the second round, where the enabled flag no longer does.
    for (const bool enabled : { false, true })
    {
        SCOPED_TRACE(enabled ? "enabled later" : "as built");
        made->setEnabled(enabled);
        EXPECT_FALSE(made->isInteractive());
        made->open();
        EXPECT_EQ(dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute()), nullptr) << "a menu opened";
    }
}

// Rows are 35 high with a 1 px divider between neighbours and a 1 px border at top and bottom.
// Three options give 3 * 35 + 2 + 2 = 109. Twenty would give 721 and are cut to 360. With no
// options only the border's 2 px remain, so the divider count must not drop to minus one.
TEST(DropdownFieldMenu, PreferredHeightGrowsWithTheOptionsUpTo360)
{
    EXPECT_EQ(widgets::TrameloDropdownFieldView::preferredMenuHeight(0), 2.0f);
    EXPECT_EQ(widgets::TrameloDropdownFieldView::preferredMenuHeight(1), 37.0f);
    EXPECT_EQ(widgets::TrameloDropdownFieldView::preferredMenuHeight(3), 109.0f);
    EXPECT_EQ(widgets::TrameloDropdownFieldView::preferredMenuHeight(20), 360.0f);
}

TEST_F(DropdownFieldTest, ChoosingAnOptionReportsItAndADismissalChangesNothing)
{
    const auto made = field({ { 44100 }, { 48000 }, { 96000 } }, { 48000 });
    EXPECT_EQ(made->selectionText(), "48000 Hz");

    // The first opening ends without a choice. The list checked at the end must hold the later
    // choice alone, so a report made by the dismissal would show up there too.
    made->open();
    auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    route->dismissByBarrier();
    EXPECT_TRUE(changes.empty());

    tapDropdownAt(*made, { 100.0f, 26.0f });
    route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    // Lays the card out from its anchor before its height is read and its rows are looked up by
    // position.
    route->resized();
    EXPECT_EQ(route->getCardBounds().getHeight(), 109);
    // The third row: rows are 35 high with a 1 px divider under each, below a 1 px border.
    auto* menu = route->getContent().getComponentAt(40, 1 + 2 * 36 + 17);
    ASSERT_NE(menu, nullptr);
    // The lookup returns the deepest component under the point, whose origin need not be the
    // content's, so the point is converted before the tap. At y = 90 it lies in the middle of the
    // third row, which spans 73 to 108.
    tapDropdownAt(*menu, menu->getLocalPoint(&route->getContent(), juce::Point<float>(40.0f, 1.0f + 2 * 36 + 17)));
    EXPECT_EQ(changes, std::vector<int> { 96000 });
}

// The caller rebuilds its fields while a menu is open (a page refreshed by
// work that ended meanwhile): a choice there would reach no field, so the
// menu closes with its field and the new field opens on its own list.
TEST_F(DropdownFieldTest, AMenuWhoseFieldIsRebuiltClosesWithIt)
{
    auto made = field({ { 44100 }, { 48000 } }, { 48000 });
    made->open();
    ASSERT_NE(dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute()), nullptr);
    // The new field is built before the assignment destroys the old one, so for a moment both are
    // on the page. The old field's destruction is what closes the menu, and settle() lets that
    // close finish.
    made = field({ { 44100 }, { 48000 }, { 96000 } }, { 48000 });
    settle();
    EXPECT_EQ(navigator.currentRoute(), nullptr) << "the old field's menu is gone";

    made->open();
    auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    route->resized();
    auto* menu = route->getContent().getComponentAt(40, 1 + 2 * 36 + 17);
    ASSERT_NE(menu, nullptr);
    tapDropdownAt(*menu, menu->getLocalPoint(&route->getContent(), juce::Point<float>(40.0f, 1.0f + 2 * 36 + 17)));
    EXPECT_EQ(changes, std::vector<int> { 96000 }) << "the new list's choice is reported";
    closeAllRoutes();
}

// A choice whose handler rebuilds the field: the old field's close reaches only
// its own menu, never the new field's.
TEST_F(DropdownFieldTest, AChoiceThenARebuildLeavesTheNewMenuOpen)
{
    auto made = field({ { 44100 }, { 48000 } }, { 48000 });
    made->open();
    auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    route->resized();
    auto* menu = route->getContent().getComponentAt(40, 1 + 17);
    ASSERT_NE(menu, nullptr);
    // Chooses the first row, which spans 1 to 36. Nothing settles between here and the second
    // open(), so the first menu's pop can still be under way when the new one appears.
    tapDropdownAt(*menu, menu->getLocalPoint(&route->getContent(), juce::Point<float>(40.0f, 1.0f + 17)));
    made = field({ { 44100 }, { 48000 }, { 96000 } }, { 44100 });
    made->open();
    auto* second = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(second, nullptr);
    // Only the two addresses are compared. The first route may be gone soon after, so it must not
    // be used from here on.
    ASSERT_NE(second, route);
    settle();
    EXPECT_EQ(navigator.currentRoute(), second) << "the old field's pop reached only its own menu";
    EXPECT_FALSE(second->isClosing());
    EXPECT_EQ(changes, std::vector<int> { 44100 });
    closeAllRoutes();
}

TEST_F(DropdownFieldTest, LongListsScrollInsideA360HighCard)
{
    std::vector<ExportRate> many;
    for (int i = 0; i < 20; ++i)
        many.push_back({ 8000 + i });
    const auto made = field(many, { 8000 });
    made->setTopLeftPosition(20, 20);
    made->open();
    auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    route->resized();
    EXPECT_EQ(route->getCardBounds().getHeight(), 360);
    // Every row is there, in a list taller than the card that scrolls.
    auto* menu = route->getContent().getComponentAt(40, 20);
    ASSERT_NE(menu, nullptr);
    // The hit component is the list itself, at its full 20 * 35 + 19 + 2 = 721 px, although the
    // card around it shows no more than 360.
    EXPECT_EQ(menu->getHeight(), 20 * 35 + 19 + 2);
}

// Return opens the menu on the shown option; Up and Down move from there,
// Return or Space chooses, Escape closes with nothing.
TEST_F(DropdownFieldTest, TheKeysOpenTheMenuAndChooseFromTheShownOption)
{
    using namespace testing::dropdown_keys;
    // Every case starts on 48000, the middle option, so one step either way reaches an end. Three
    // Downs must still give 96000: the highlight stops at the last row and does not wrap to the
    // first.
    const struct
    {
        const char* name;
        std::vector<K> keys;
        std::vector<int> changes;
    } cases[] = {
        { "Return at once", { enter }, { 48000 } },
        { "Down Return", { down, enter }, { 96000 } },
        { "Up Space", { up, space }, { 44100 } },
        { "past the last", { down, down, down, enter }, { 96000 } },
        { "Escape", { down, escape }, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The fixture's list outlives each round, so the previous case's choice has to go first.
        changes.clear();
        const auto made = field({ { 44100 }, { 48000 }, { 96000 } }, { 48000 });
        EXPECT_TRUE(made->getWantsKeyboardFocus());
        ASSERT_TRUE(made->keyPressed(enter));
        auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
        ASSERT_NE(route, nullptr) << "Return opened no menu";
        EXPECT_TRUE(testing::pressEachKey(*route, c.keys, [this] { settle(); }));
        EXPECT_EQ(changes, c.changes);
        EXPECT_EQ(navigator.getNumRoutes(), 0) << "the menu stayed open";
        // After a failed check above, a menu could still be open here and would take the next
        // case's keys.
        closeAllRoutes();
    }
}

TEST_F(DropdownFieldTest, TheKeysHighlightScrollsALongListToIt)
{
    std::vector<ExportRate> many;
    for (int i = 0; i < 20; ++i)
        many.push_back({ 8000 + i });
    const auto made = field(many, { 8000 });
    made->open();
    auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(route, nullptr);
    route->resized();
    auto* view = testing::findView<juce::Viewport>(route->getContent());
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->getViewPositionY(), 0);
    // Fifteen steps from row 0 put the highlight on row 15, whose rate is 8000 + 15.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(route->keyPressed(juce::KeyPress(juce::KeyPress::downKey)));
    // Row 15 spans 1 + 15 * 36 to 35 further down, inside the shown part.
    const int rowTop = 1 + 15 * 36;
    // Both edges are checked, so the row has to be wholly in view. It ends at 541 + 35 = 576,
    // which a card 360 high can show only after scrolling by at least 216.
    EXPECT_LE(view->getViewPositionY(), rowTop);
    EXPECT_GE(view->getViewPositionY() + view->getViewHeight(), rowTop + 35);
    ASSERT_TRUE(route->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    settle();
    EXPECT_EQ(changes, std::vector<int> { 8015 });
}

// Falling back to the first option is a matter of display. The owner still holds 22050 and must
// not be told of a change that nobody made.
TEST_F(DropdownFieldTest, ValueNotAmongTheOptionsShowsTheFirstWithoutReportingIt)
{
    const auto made = field({ { 44100 }, { 48000 } }, { 22050 });
    EXPECT_EQ(made->shownIndex(), 0u);
    EXPECT_EQ(made->selectionText(), "44100 Hz");
    EXPECT_TRUE(changes.empty());
}

TEST_F(DropdownFieldTest, OnlyAPrimaryClickOpensTheList)
{
    const auto made = field({ { 44100 }, { 48000 } }, { 48000 });
    // Right and middle are refused by name rather than left being required: a tap with no button
    // flags at all opens the menu in the tests above. The route count is read before and after the
    // left click, so the opening is surely due to that click.
    tapDropdownAt(*made, { 100.0f, 26.0f }, juce::ModifierKeys::rightButtonModifier);
    tapDropdownAt(*made, { 100.0f, 26.0f }, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    tapDropdownAt(*made, { 100.0f, 26.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(navigator.getNumRoutes(), 1);
}

TEST_F(DropdownFieldTest, EmptyListIsDimmedAndIgnoresPresses)
{
    const auto made = field({}, { 44100 });
    EXPECT_FALSE(made->isInteractive());
    // open() bypasses the mouse and keyboard paths, so the empty list has to be checked inside it
    // as well.
    made->open();
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    // Without a window JUCE hands out no handler, so the field's own is asked.
    const auto handler = made->createAccessibilityHandler();
    EXPECT_FALSE(handler->getActions().contains(juce::AccessibilityActionType::press));
}

// A field shut by its owner (a read-only value, a menu locked while a change
// is applied) keeps showing its value and opens nothing until enabled again.
TEST_F(DropdownFieldTest, ADisabledFieldShowsItsValueButOpensNoMenuUntilEnabled)
{
    const auto made = field({ { 44100 }, { 48000 } }, { 48000 });
    made->setEnabled(false);
    EXPECT_FALSE(made->isInteractive());
    EXPECT_EQ(made->selectionText(), "48000 Hz");
    tapDropdownAt(*made, { 100.0f, 26.0f }, juce::ModifierKeys::leftButtonModifier);
    made->open();
    EXPECT_EQ(navigator.getNumRoutes(), 0);
    EXPECT_FALSE(made->createAccessibilityHandler()->getActions().contains(juce::AccessibilityActionType::press));

    // A handler is created afresh on either side of this call, so its actions reflect the field's
    // state at that moment. Enabling must bring back both the press action and the tap.
    made->setEnabled(true);
    EXPECT_TRUE(made->createAccessibilityHandler()->getActions().contains(juce::AccessibilityActionType::press));
    tapDropdownAt(*made, { 100.0f, 26.0f }, juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ(navigator.getNumRoutes(), 1);
    EXPECT_TRUE(changes.empty());
}

TEST_F(DropdownFieldTest, AnnouncedAsAButtonWithItsLabelAndSelection)
{
    // The label is the title and the selection is the value, so a screen reader can tell what the
    // field is from what it is set to.
    const auto made = field({ { 44100 }, { 48000 } }, { 48000 });
    const auto handler = made->createAccessibilityHandler();
    EXPECT_EQ(handler->getRole(), juce::AccessibilityRole::button);
    EXPECT_EQ(handler->getTitle(), "Profile");
    ASSERT_NE(handler->getValueInterface(), nullptr);
    EXPECT_EQ(handler->getValueInterface()->getCurrentValueAsString(), "48000 Hz");
}

// WCAG's relative luminance and contrast ratio of two opaque colours.
float dropdownRowLuminance(juce::Colour c)
{
    // Turns an sRGB byte into linear light. Bytes up to 10 (10 / 255 = 0.0392) take the straight
    // part of the curve, and 11 and above take the power.
    const auto linear = [](std::uint8_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return static_cast<float>(0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue()));
}

// The order of the colours does not matter. The 0.05 keeps the divisor above zero for black, so
// black on white gives 1.05 / 0.05 = 21 and equal colours give 1.
float dropdownRowContrast(juce::Colour a, juce::Colour b)
{
    const auto la = dropdownRowLuminance(a), lb = dropdownRowLuminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// The open menu on the dark backdrops it opens over: the selected row's
// text reads against the row's fill.
TEST_F(DropdownFieldTest, TheSelectedRowsTextReadsAgainstItsFill)
{
    struct Backdrop : juce::Component
    {
        juce::Colour colour;
        void paint(juce::Graphics& g) override { g.fillAll(colour); }
    };
    for (const auto backdropColour : { juce::Colour(0xFF06080D), juce::Colour(0xFF1B3358) })
    {
        SCOPED_TRACE(backdropColour.toDisplayString(false).toStdString());
        Backdrop backdrop;
        backdrop.colour = backdropColour;
        // Index 0 is the back of the child list, so the backdrop lies behind the field and
        // whatever else the page holds.
        home.addAndMakeVisible(backdrop, 0);
        backdrop.setBounds(home.getLocalBounds());
        const auto made = field({ { 44100 }, { 48000 }, { 96000 } }, { 48000 });
        made->open();
        auto* route = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
        ASSERT_NE(route, nullptr);
        route->resized();
        auto* menu = route->getContent().getComponentAt(40, 20);
        ASSERT_NE(menu, nullptr);
        // Drawn from the messenger rather than from the card alone, so that the row's fill is
        // measured as mixed with the backdrop behind it.
        const auto shot = testing::renderOffscreen(messenger, messenger.getWidth(), messenger.getHeight());
        // The selected (second) row's text part, clear of the dividers, the rounded ends and the check mark.
        const auto area = messenger.getLocalArea(menu, juce::Rectangle<int>(14, 1 + 36 + 6, menu->getWidth() / 2, 23));
        // Pixels are counted by exact colour. The sampled strip runs from 43 to 66 within a row
        // spanning 37 to 72, which leaves 6 px clear above and below.
        std::map<juce::uint32, int> counts;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                ++counts[shot.getPixelAt(x, y).getARGB()];
        // Glyphs cover less of the strip than the space around them, so the most frequent colour
        // is taken as the fill.
        const auto mostCommon = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        const juce::Colour fill(mostCommon->first);
        // Starts at the lowest ratio there is. Smoothed glyph edges are blends with the fill and
        // score low, so the strongest pixel stands for the text colour.
        float best = 1.0f;
        for (const auto& [argb, n] : counts)
            best = std::max(best, dropdownRowContrast(juce::Colour(argb), fill));
        EXPECT_GE(best, 3.0f) << "text on " << fill.toDisplayString(false);
        closeAllRoutes();
    }
}

TEST_F(DropdownFieldTest, LooksLikeItsGoldens)
{
    struct Backdrop : juce::Component
    {
        void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF06080D)); }
    };
    const struct
    {
        const char* golden;
        std::vector<ExportRate> options;
    } cases[] = {
        { "dropdown_field_selected", { { 44100 }, { 48000 } } },
        { "dropdown_field_empty", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.golden);
        Backdrop backdrop;
        auto made = field(c.options, { 48000 });
        // Adding the field here takes it off the home page, where the builder had put it, so
        // nothing but the plain backdrop surrounds it in the image.
        backdrop.addAndMakeVisible(*made);
        made->setBounds(12, 12, 240, 52);
        // The field's 240 by 52 plus a 12 px margin on each side.
        const auto image = testing::renderOffscreen(backdrop, 264, 76);
        const auto problem = testing::compareWithGolden(image, c.golden);
        EXPECT_TRUE(problem.isEmpty()) << problem;
    }
}

} // namespace
} // namespace tramelo
