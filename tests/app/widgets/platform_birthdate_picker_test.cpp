/*
 * Drives the birthdate dialog on the fixture's navigator and checks the date, or the lack of one,
 * that it completes with. open() pushes the dialog's route; the tests then find its buttons and
 * calendar by searching the component tree, act on them, and settle before reading the result. The
 * window margins and the calendar's month limits are checked without a dialog.
 */
#include "app/widgets/platform_birthdate_picker.h"

#include "app/ui/vertical_scroll_view.h"
#include "app/widgets/tramelo_glass_dropdown.h"
#include "app/widgets/tramelo_glass_pill_button.h"
#include "tests/app/widgets/kit_test_fixture.h"
#include "tests/support/find_view.h"

#include <gtest/gtest.h>

namespace tramelo
{
namespace
{
using namespace std::chrono;
using widgets::CalendarDate;
using widgets::PlatformBirthdatePicker;

// The initial date lies inside the range, and 16 March 2013 is the first day past its end.
constexpr CalendarDate first = 1893y / January / 1;
constexpr CalendarDate initial = 2008y / March / 15;
constexpr CalendarDate last = 2013y / March / 15;

// Depth first, in child order, returning the first match. The root itself is not tested, and null
// means that no pill button below it has this exact label.
widgets::TrameloGlassPillButton* buttonLabelled(juce::Component& root, const juce::String& label)
{
    for (auto* child : root.getChildren())
    {
        if (auto* pill = dynamic_cast<widgets::TrameloGlassPillButton*>(child); pill != nullptr && pill->getLabel() == label)
            return pill;
        if (auto* found = buttonLabelled(*child, label))
            return found;
    }
    return nullptr;
}

widgets::BirthdateCalendar* calendarIn(juce::Component& root)
{
    return testing::findView<widgets::BirthdateCalendar>(root);
}

class BirthdatePickerTest : public testing::KitTest
{
protected:
    // Pushes the route directly instead of going through show(), so a test holds the RouteResult
    // and can see whether the dialog has completed. The result is still open on return; a later
    // button press completes it.
    ui::RouteResult<CalendarDate> open()
    {
        auto result = navigator.push<CalendarDate>(PlatformBirthdatePicker::makeRoute(PlatformBirthdatePicker::makePanel(first, "Select birthday", initial, last, nullptr)));
        settle();
        return result;
    }
};

TEST(BirthdatePickerLayoutTest, MarginsAndLargestSize)
{
    // The largest size is the window less both margins, with the width capped at 420 and nothing
    // below 0. For 800 x 500 the width is 800 - 48 = 752, capped to 420, and the height 500 - 24 =
    // 476. For 20 x 20 the margins alone take 24, which leaves 0.
    const struct
    {
        float width, height;
        float side, vertical, maxWidth, maxHeight;
    } cases[] = {
        { 800.0f, 500.0f, 24.0f, 12.0f, 420.0f, 476.0f },
        { 400.0f, 900.0f, 12.0f, 24.0f, 376.0f, 852.0f },
        { 20.0f, 20.0f, 12.0f, 12.0f, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        const auto layout = widgets::BirthdatePickerLayout::forWindow(c.width, c.height);
        EXPECT_EQ(layout.sideMargin, c.side) << c.width << " x " << c.height;
        EXPECT_EQ(layout.verticalMargin, c.vertical) << c.width << " x " << c.height;
        EXPECT_EQ(layout.maxWidth, c.maxWidth) << c.width << " x " << c.height;
        EXPECT_EQ(layout.maxHeight, c.maxHeight) << c.width << " x " << c.height;
    }
}

TEST_F(BirthdatePickerTest, DoneGivesTheInitialDateUntouchedAndThePickedDayOtherwise)
{
    auto untouched = open();
    auto* route = navigator.currentRoute();
    ASSERT_NE(route, nullptr);
    EXPECT_LE(route->getContent().getWidth(), 420);
    EXPECT_EQ(route->getContent().getBounds().getCentre(), navigator.getLocalBounds().getCentre());
    buttonLabelled(route->getContent(), "Done")->triggerPress();
    settle();
    ASSERT_TRUE(untouched.isComplete());
    EXPECT_EQ(untouched.get(), initial);

    auto picked = open();
    // Looked up afresh, since the second open() built another panel with its own calendar.
    auto* calendar = calendarIn(navigator.currentRoute()->getContent());
    ASSERT_NE(calendar, nullptr);
    calendar->pick(2013y / March / 16); // after the last date: not taken
    EXPECT_EQ(calendar->getSelected(), initial);
    // Moves the grid away from the selected date's month, so the checks on the day prove that
    // dayAt answers for the month shown and not for March 2008.
    calendar->showMonth(2001y / February);
    // A tap on a day of the grid.
    const auto day = calendar->dayAt(calendar->getLocalBounds().toFloat().withTrimmedTop(64.0f).getCentre());
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->year(), 2001y);
    EXPECT_EQ(day->month(), February);
    calendar->pick(*day);
    buttonLabelled(navigator.currentRoute()->getContent(), "Done")->triggerPress();
    settle();
    EXPECT_EQ(picked.get(), *day);
}

TEST_F(BirthdatePickerTest, CancelGivesNoneAndTheBarrierDoesNotClose)
{
    auto result = open();
    navigator.currentRoute()->dismissByBarrier();
    settle();
    EXPECT_FALSE(result.isComplete());
    ASSERT_NE(navigator.currentRoute(), nullptr);
    buttonLabelled(navigator.currentRoute()->getContent(), "Cancel")->triggerPress();
    settle();
    ASSERT_TRUE(result.isComplete());
    // Complete but empty is how Cancel differs from a dialog that is still open, whose result is
    // not complete.
    EXPECT_FALSE(result.get().has_value());
}

TEST_F(BirthdatePickerTest, AContextNoLongerShownGetsNoneAtOnce)
{
    // The fixture has no window, so home is not on screen even though it sits in a navigator. The
    // task has to be done when show() returns, with no settling, and no route may have been
    // pushed.
    auto task = PlatformBirthdatePicker::show(home, first, "Select birthday", initial, last);
    ASSERT_TRUE(task.isDone());
    EXPECT_FALSE(task.outcome().value().has_value());
    EXPECT_EQ(navigator.currentRoute(), nullptr);
}

// The year list is the kit's glass menu, newest first, opened at the shown
// year; a chosen year keeps the shown month.
TEST_F(BirthdatePickerTest, TheYearListIsTheKitsGlassMenu)
{
    auto result = open();
    auto* calendar = calendarIn(navigator.currentRoute()->getContent());
    ASSERT_NE(calendar, nullptr);
    EXPECT_EQ(calendar->getYearButton().getButtonText(), "2008");
    calendar->getYearButton().onClick();
    settle();
    auto* menu = dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute());
    ASSERT_NE(menu, nullptr) << "not the framework's popup";
    // Runs the layout directly, so that the row height and scroll position read below belong to a
    // laid-out menu.
    menu->resized();
    auto* scroll = testing::findView<ui::VerticalScrollView>(menu->getContent());
    ASSERT_NE(scroll, nullptr);
    // Rows are 35 high with a 1 px divider under each, below a 1 px border;
    // 2013 is the first row, 2008 the sixth, 1893 the last.
    auto& rows = scroll->getContent();
    // 121 years at 36 px each, plus the top border, makes 4357.
    EXPECT_EQ(rows.getHeight(), (2013 - 1893 + 1) * 36 + 1);
    // Border, then whole rows, then about half a row: 2008 is five rows down, so 1 + 180 + 17 =
    // 198, and 1960 is at 1 + 1908 + 17 = 1926.
    const auto rowCentre = [](int year) { return 1.0f + static_cast<float>(2013 - year) * 36.0f + 17.0f; };
    EXPECT_TRUE(juce::Range<float>(static_cast<float>(scroll->getScrollY()), static_cast<float>(scroll->getScrollY() + scroll->getHeight()))
                    .contains(rowCentre(2008)))
        << "the shown year is in view";

    // Scrolled down to 1960 and tapped.
    const juce::Point<float> at(40.0f, rowCentre(1960));
    const auto now = juce::Time::getCurrentTime();
    // The position is in the coordinates of the rows' own component and the handlers are called
    // directly, so the scroll offset plays no part in which row is hit. Press and release share
    // one point, which makes it a tap and not a drag.
    const juce::MouseEvent tap(juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0, 0, 0, 0, &rows, &rows, now, at, now, 1, false);
    rows.mouseDown(tap);
    rows.mouseUp(tap);
    settle();
    EXPECT_EQ(calendar->getShownMonth(), 1960y / March);
    EXPECT_EQ(calendar->getYearButton().getButtonText(), "1960");
    EXPECT_FALSE(result.isComplete()) << "the dialog stays open";

    // Dismissed, the menu changes nothing.
    calendar->getYearButton().onClick();
    settle();
    ASSERT_NE(dynamic_cast<widgets::GlassDropdownRoute*>(navigator.currentRoute()), nullptr);
    // The menu is the current route here, so this closes the menu and leaves the dialog beneath it
    // open.
    navigator.currentRoute()->dismissByBarrier();
    settle();
    EXPECT_EQ(calendar->getShownMonth(), 1960y / March);
}

TEST_F(BirthdatePickerTest, MonthsStayWithinTheBounds)
{
    widgets::BirthdateCalendar calendar(first, initial, last);
    // A month out of range becomes the nearest allowed month, not the same month of the nearest
    // year: June 2020 gives March 2013, and June 1700 gives January 1893.
    calendar.showMonth(2020y / June);
    EXPECT_EQ(calendar.getShownMonth(), 2013y / March);
    calendar.showMonth(1700y / June);
    EXPECT_EQ(calendar.getShownMonth(), 1893y / January);
}

} // namespace
} // namespace tramelo
