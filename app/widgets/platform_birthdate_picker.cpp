/*
 * Builds the birthdate dialog: a glass panel around a month calendar, the route that sizes and
 * centres that panel, and a coroutine that shows them and hands back the answer. The calendar
 * keeps two separate states, the selected day and the shown month; arrows and the year menu move
 * the shown month through showMonth, while a tap goes through dayAt and pick and changes both.
 * Either change ends in syncHeader and a repaint, so the header, the arrows and the grid agree.
 * The panel's buttons end in finish, which calls the given callback or, without one, pops the
 * route that show is waiting on.
 */
#include "app/widgets/platform_birthdate_picker.h"

#include "app/ui/glass_painter.h"
#include "app/ui/navigator.h"
#include "app/ui/tr.h"
#include "app/widgets/cached_shadow.h"
#include "app/widgets/feedback_dialog_route.h"
#include "app/widgets/tramelo_dropdown_field.h"
#include "app/widgets/tramelo_glass_pill_button.h"

#include <any>
#include <cmath>

namespace tramelo::widgets
{
// Named apart: these sources compile in batches, where anonymous names meet.
namespace birthdate_picker_parts
{
using namespace std::chrono;

const juce::Colour textColour { 0xFFF4F4F4 };
const juce::Colour accent { 0xFF3D7BFF };
constexpr float padding = 20.0f;
constexpr float titleHeight = 26.0f;
constexpr float buttonHeight = 44.0f;
constexpr float gap = 14.0f;
constexpr float headerHeight = 40.0f;
constexpr float weekdayHeight = 24.0f;

const char* const weekdays[] = { "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat" };
const char* const months[] = { "January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December" };

// Counts months from January of year 0, so a step over a year's end is plain arithmetic. March
// 2024 is 2024 * 12 + 3 - 1 = 24290, and fromIndex turns that back into year 2024 and remainder 2,
// the third month.
int monthIndex(year_month m)
{
    return static_cast<int>(m.year()) * 12 + static_cast<int>(static_cast<unsigned>(m.month())) - 1;
}

// Undoes monthIndex for indexes from 0 up. January 2024 is 24288; one less gives 24287 / 12 = 2023
// and remainder 11, so December 2023. A negative index would leave a negative remainder and no
// valid month.
year_month fromIndex(int index)
{
    return year { index / 12 } / month { static_cast<unsigned>(index % 12 + 1) };
}

// The dialog's content: the title, the calendar and the two buttons, in a glass container.
class BirthdatePickerPanel final : public juce::Component
{
public:
    BirthdatePickerPanel(CalendarDate first, juce::String titleText, CalendarDate initial, CalendarDate last,
                         std::function<void(std::optional<CalendarDate>)> doneToUse)
        : calendar(first, initial, last, [this] { repaint(); }), done(std::move(doneToUse)),
          cancel(ui::tr("Cancel"), [this] { finish(std::nullopt); }, 0.0f),
          confirm(ui::tr("Done"), [this] { finish(calendar.getSelected()); }, 0.0f, false, accent.withAlpha(0.55f))
    {
        title.setText(titleText, juce::dontSendNotification);
        title.setFont(juce::Font(18.0f, juce::Font::bold));
        title.setColour(juce::Label::textColourId, textColour);
        title.setJustificationType(juce::Justification::centred);
        title.setBorderSize({});
        column.addAndMakeVisible(title);
        column.addAndMakeVisible(calendar);
        column.addAndMakeVisible(cancel);
        column.addAndMakeVisible(confirm);
        // The viewport must not delete the column, which is a member of this panel; hence the
        // false.
        scroller.setViewedComponent(&column, false);
        scroller.setScrollBarsShown(true, false);
        scroller.setScrollBarThickness(6);
        addAndMakeVisible(scroller);
    }

    // The height at which nothing scrolls: 40 of padding, 26 for the title, 330 for the calendar,
    // 44 for the buttons and two gaps of 14, 468 in all. The route caps the dialog at this height
    // and resized gives it to the column, so a new row in the panel has to be added here too.
    static float preferredHeight() { return padding * 2.0f + titleHeight + gap + BirthdateCalendar::height + gap + buttonHeight; }

    BirthdateCalendar& getCalendar() noexcept { return calendar; }

    void paint(juce::Graphics& g) override
    {
        const auto b = getLocalBounds().toFloat();
        shadow.paint(g, b, getLocalBounds());
        ui::GlassPainter::paint(g, b, { ui::GlassPreset::card, juce::Colour(0xFF1C1E24).withAlpha(0.92f), 28.0f, juce::Colours::white.withAlpha(0.18f), 1.0f });
    }

    void resized() override
    {
        scroller.setBounds(getLocalBounds());
        const float width = static_cast<float>(getWidth());
        // The column keeps its full height even when the panel is lower, and the viewport scrolls
        // the rest. The title then starts at 20, the calendar at 60 and the buttons at 404, and
        // 404 + 44 + 20 comes to the same 468 as preferredHeight.
        column.setSize(getWidth(), static_cast<int>(std::ceil(preferredHeight())));
        const float inner = juce::jmax(0.0f, width - padding * 2.0f);
        float y = padding;
        title.setBounds(juce::Rectangle<float>(padding, y, inner, titleHeight).toNearestInt());
        y += titleHeight + gap;
        calendar.setBounds(juce::Rectangle<float>(padding, y, inner, BirthdateCalendar::height).toNearestInt());
        y += BirthdateCalendar::height + gap;
        // The buttons share the inner width with 12 between them. A panel 420 wide has 380 inside,
        // so they are 184 wide each and the second starts at 216. The lower limit of 0 keeps a
        // very narrow panel from giving negative widths.
        const float half = juce::jmax(0.0f, (inner - 12.0f) / 2.0f);
        cancel.setBounds(juce::Rectangle<float>(padding, y, half, buttonHeight).toNearestInt());
        confirm.setBounds(juce::Rectangle<float>(padding + half + 12.0f, y, half, buttonHeight).toNearestInt());
    }

private:
    // Without a callback the dialog closes its own route with the answer.
    void finish(std::optional<CalendarDate> date)
    {
        // Confirm passes the calendar's selected day, which is the initial one when nothing was
        // tapped; cancel passes none. In the route's case the value in the any is a CalendarDate,
        // the type show pushes the route for, and an empty any stands for no answer.
        if (done)
            done(date);
        else
            ui::Route::popFrom(*this, date.has_value() ? std::any(*date) : std::any());
    }

    juce::Viewport scroller;
    juce::Component column;
    juce::Label title;
    BirthdateCalendar calendar;
    std::function<void(std::optional<CalendarDate>)> done;
    TrameloGlassPillButton cancel, confirm;
    // Kept: the calendar's hovers and picks repaint the panel under them.
    CachedShadow shadow { 28.0f, juce::Colours::black.withAlpha(0.35f), 24.0f, 8.0f };
};

// Centred, at most 420 wide and as high as its content, inside the window's margins.
class BirthdatePickerRoute final : public FeedbackDialogRoute
{
public:
    BirthdatePickerRoute(std::unique_ptr<juce::Component> panel, Options options) : FeedbackDialogRoute(std::move(panel), std::move(options)) {}

protected:
    juce::Rectangle<int> placeContent(juce::Rectangle<int> area) override
    {
        // Margins are chosen from the whole window, while the room comes from the area the base
        // class leaves. The dialog has to fit both, so the margins are taken off that area again
        // below.
        const auto layout = BirthdatePickerLayout::forWindow(static_cast<float>(getWidth()), static_cast<float>(getHeight()));
        const auto safe = FeedbackDialogRoute::placeContent(area).toFloat();
        const float width = juce::jmin(layout.maxWidth, safe.getWidth() - layout.sideMargin * 2.0f);
        // A window 800 by 400 has a vertical margin of 12 and so at most 376 of height. The panel
        // gets that instead of its 468, and its content scrolls by the remaining 92.
        const float height = juce::jmin(BirthdatePickerPanel::preferredHeight(), layout.maxHeight, safe.getHeight() - layout.verticalMargin * 2.0f);
        return juce::Rectangle<float>(juce::jmax(0.0f, width), juce::jmax(0.0f, height)).withCentre(safe.getCentre()).toNearestInt();
    }
};
} // namespace birthdate_picker_parts

// Width and height pick their margins independently, with the change at 600. A window 400 wide
// gets margins of 12 and a dialog of at most 376; one 500 wide has 476 to spare and stops at 420.
BirthdatePickerLayout BirthdatePickerLayout::forWindow(float width, float height)
{
    BirthdatePickerLayout layout;
    layout.sideMargin = width < 600.0f ? 12.0f : 24.0f;
    layout.verticalMargin = height < 600.0f ? 12.0f : 24.0f;
    layout.maxWidth = juce::jmax(0.0f, juce::jmin(maxDialogWidth, width - layout.sideMargin * 2.0f));
    layout.maxHeight = juce::jmax(0.0f, height - layout.verticalMargin * 2.0f);
    return layout;
}

// The initial day is taken as given, without pick's check against the bounds, and onPicked is not
// called for it. The shown month starts as that day's month. syncHeader comes last because it
// fills in the buttons and the label set up before it.
BirthdateCalendar::BirthdateCalendar(CalendarDate firstDay, CalendarDate initial, CalendarDate lastDay, std::function<void()> picked)
    : first(firstDay), last(lastDay), selected(initial), shown(initial.year() / initial.month()), onPicked(std::move(picked)),
      previous(ui::KitIcon::chevronLeft, 22.0f, birthdate_picker_parts::textColour, ui::tr("Previous month")),
      next(ui::KitIcon::chevronRight, 22.0f, birthdate_picker_parts::textColour, ui::tr("Next month"))
{
    yearButton.onClick = [this] { openYears(); };
    previous.onClick = [this] { showMonth(birthdate_picker_parts::fromIndex(birthdate_picker_parts::monthIndex(shown) - 1)); };
    next.onClick = [this] { showMonth(birthdate_picker_parts::fromIndex(birthdate_picker_parts::monthIndex(shown) + 1)); };
    monthLabel.setJustificationType(juce::Justification::centred);
    monthLabel.setColour(juce::Label::textColourId, birthdate_picker_parts::textColour);
    monthLabel.setFont(juce::Font(16.0f, juce::Font::bold));
    for (auto* c : std::initializer_list<juce::Component*> { &previous, &next, &yearButton, &monthLabel })
        addAndMakeVisible(c);
    syncHeader();
}

// Limits by whole months, so the first and last month can be shown even when the bounds cut
// through them. With a last day of 10 June 2024, asking for December 2024 shows June 2024. The
// selected day stays as it was. The first day must not lie after the last, or the limits would be
// crossed.
void BirthdateCalendar::showMonth(std::chrono::year_month wanted)
{
    const int low = birthdate_picker_parts::monthIndex(first.year() / first.month());
    const int high = birthdate_picker_parts::monthIndex(last.year() / last.month());
    shown = birthdate_picker_parts::fromIndex(juce::jlimit(low, high, birthdate_picker_parts::monthIndex(wanted)));
    syncHeader();
    repaint();
}

void BirthdateCalendar::pick(CalendarDate day)
{
    // The validity test has to come first: converting to sys_days carries surplus days over, so 30
    // February 2023 would compare as 2 March. Both bounds can themselves be picked.
    if (! day.ok() || std::chrono::sys_days(day) < std::chrono::sys_days(first) || std::chrono::sys_days(day) > std::chrono::sys_days(last))
        return;
    selected = day;
    shown = day.year() / day.month();
    syncHeader();
    repaint();
    // The owner is told last, when getSelected and getShownMonth already give the new day.
    if (onPicked)
        onPicked();
}

// Must run after a change of the shown month or of the language, since the header's controls hold
// copies of their text and state. In the first month the index equals the lower bound, so the back
// arrow is disabled, and likewise the forward arrow in the last.
void BirthdateCalendar::syncHeader()
{
    const int index = birthdate_picker_parts::monthIndex(shown);
    previous.setEnabled(index > birthdate_picker_parts::monthIndex(first.year() / first.month()));
    next.setEnabled(index < birthdate_picker_parts::monthIndex(last.year() / last.month()));
    yearButton.setButtonText(juce::String(static_cast<int>(shown.year())));
    yearButton.setTitle(yearButton.getButtonText());
    monthLabel.setText(shownMonthName(), juce::dontSendNotification);
    // A step past the bounds is no step: its arrow fades.
    previous.setAlpha(previous.isEnabled() ? 1.0f : 0.3f);
    next.setAlpha(next.isEnabled() ? 1.0f : 0.3f);
}

juce::String BirthdateCalendar::shownMonthName() const
{
    return ui::tr(birthdate_picker_parts::months[static_cast<unsigned>(shown.month()) - 1]);
}

// The arrows keep the strings they were given, so these are looked up again here. The month's name
// is renewed by syncHeader, and the weekday names are translated while painting, for which the
// repaint is enough.
void BirthdateCalendar::retranslate()
{
    previous.setTitle(ui::tr("Previous month"));
    previous.setButtonText(previous.getTitle());
    next.setTitle(ui::tr("Next month"));
    next.setButtonText(next.getTitle());
    syncHeader();
    repaint();
}

// paint and dayAt both take the grid from here, so a tap lands on the day drawn under it. At the
// calendar's height of 330 the grid is 266 high, in six rows of about 44.
juce::Rectangle<float> BirthdateCalendar::gridArea() const
{
    return getLocalBounds().toFloat().withTrimmedTop(birthdate_picker_parts::headerHeight + birthdate_picker_parts::weekdayHeight);
}

std::optional<CalendarDate> BirthdateCalendar::dayAt(juce::Point<float> point) const
{
    const auto grid = gridArea();
    // contains leaves out the right and bottom edges, so a point exactly there gives no day
    // instead of a seventh column or sixth row counted from 0. The header and the weekday names
    // lie above the grid and give none either.
    if (! grid.contains(point) || grid.getWidth() <= 0.0f)
        return std::nullopt;
    const int column = static_cast<int>((point.x - grid.getX()) / (grid.getWidth() / 7.0f));
    const int row = static_cast<int>((point.y - grid.getY()) / (grid.getHeight() / 6.0f));
    const auto firstOfMonth = std::chrono::sys_days(shown / 1);
    // Sunday encodes as 0, so the weekday of the first is also the number of empty cells before
    // it. March 2024 starts on a Friday, which gives 5; a tap in row 2, column 3 is then 14 + 3 -
    // 5 = 12 days after the first, the 13th.
    const int lead = static_cast<int>(std::chrono::weekday(firstOfMonth).c_encoding());
    const int offset = row * 7 + column - lead;
    const auto lastDay = static_cast<int>(static_cast<unsigned>((shown / std::chrono::last).day()));
    if (offset < 0 || offset >= lastDay)
        return std::nullopt;
    // The day may lie outside the bounds; refusing it is left to pick.
    return CalendarDate(firstOfMonth + std::chrono::days(offset));
}

void BirthdateCalendar::paint(juce::Graphics& g)
{
    const float cellWidth = static_cast<float>(getWidth()) / 7.0f;
    g.setFont(juce::Font(12.0f));
    for (int i = 0; i < 7; ++i)
    {
        g.setColour(birthdate_picker_parts::textColour.withAlpha(0.6f));
        g.drawText(ui::tr(birthdate_picker_parts::weekdays[i]), juce::Rectangle<float>(cellWidth * static_cast<float>(i), birthdate_picker_parts::headerHeight, cellWidth, birthdate_picker_parts::weekdayHeight),
                   juce::Justification::centred);
    }
    const auto grid = gridArea();
    const float cellHeight = grid.getHeight() / 6.0f;
    const auto firstOfMonth = std::chrono::sys_days(shown / 1);
    const int lead = static_cast<int>(std::chrono::weekday(firstOfMonth).c_encoding());
    const auto lastDay = static_cast<int>(static_cast<unsigned>((shown / std::chrono::last).day()));
    g.setFont(juce::Font(15.0f));
    for (int d = 0; d < lastDay; ++d)
    {
        // Six rows hold the longest case: 31 days after 6 empty cells end in cell 36, which is row
        // 5 counted from 0.
        const int cell = lead + d;
        const auto box = juce::Rectangle<float>(grid.getX() + cellWidth * static_cast<float>(cell % 7), grid.getY() + cellHeight * static_cast<float>(cell / 7),
                                                cellWidth, cellHeight);
        const auto day = firstOfMonth + std::chrono::days(d);
        const bool inRange = day >= std::chrono::sys_days(first) && day <= std::chrono::sys_days(last);
        // Compared as a full date, so the circle is drawn while the selected day's own month is
        // shown and not on the same number in other months.
        if (day == std::chrono::sys_days(selected))
        {
            g.setColour(birthdate_picker_parts::accent);
            const float size = juce::jmin(box.getWidth(), box.getHeight()) - 6.0f;
            g.fillEllipse(juce::Rectangle<float>(size, size).withCentre(box.getCentre()));
        }
        g.setColour(birthdate_picker_parts::textColour.withAlpha(inRange ? 1.0f : 0.3f));
        g.drawText(juce::String(d + 1), box, juce::Justification::centred);
    }
}

void BirthdateCalendar::resized()
{
    auto header = getLocalBounds().removeFromTop(static_cast<int>(birthdate_picker_parts::headerHeight)).reduced(0, 4);
    // The arrows are cut off first, so the year and month are centred in what lies between them.
    // At a width of 380 that leaves 308, of which the middle takes 220: 88 for the year and 132
    // for the month.
    previous.setBounds(header.removeFromLeft(36));
    next.setBounds(header.removeFromRight(36));
    // Room for the longest month name ("September", "12월").
    const int middle = juce::jmin(header.getWidth(), 220);
    auto centre = header.withSizeKeepingCentre(middle, header.getHeight());
    yearButton.setBounds(centre.removeFromLeft(middle * 2 / 5).reduced(2, 0));
    monthLabel.setBounds(centre);
}

void BirthdateCalendar::openYears()
{
    // Newest first, as the years a birthdate is most often in.
    std::vector<juce::String> years;
    const int newest = static_cast<int>(last.year());
    for (int y = newest; y >= static_cast<int>(first.year()); --y)
        years.push_back(juce::String(y));
    // showMonth keeps the shown year at or below the last one, so this cannot go below 0 and wrap.
    // With a newest year of 2024, 1990 is row 34.
    const auto shownRow = static_cast<std::size_t>(newest - static_cast<int>(shown.year()));
    // The menu's callback can run after the calendar has gone, so it holds a pointer that turns
    // null then. The newest year is copied in, because rows are counted down from it.
    juce::Component::SafePointer<BirthdateCalendar> alive(this);
    openTrameloDropdownMenu(yearButton, std::move(years), shownRow, birthdate_picker_parts::accent, 16.0f, 120.0f, [alive, newest](std::size_t row) {
        // The month is kept and the year changed, after which showMonth limits the result:
        // December 2023 moved to 2024 becomes the last allowed month.
        if (alive != nullptr)
            alive->showMonth(std::chrono::year { newest - static_cast<int>(row) } / alive->shown.month());
    });
}

void BirthdateCalendar::YearButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    auto area = getLocalBounds().toFloat();
    if (highlighted || down)
    {
        g.setColour(birthdate_picker_parts::textColour.withAlpha(down ? 0.16f : 0.08f));
        g.fillRoundedRectangle(area, 10.0f);
    }
    area = area.reduced(6.0f, 0.0f);
    // The chevron is cut off the right edge first and the text then set against what is left, so
    // the gap between them stays 6 whatever the year's width.
    drawTrameloDropdownChevron(g, area.removeFromRight(10.0f).withSizeKeepingCentre(10.0f, 10.0f), birthdate_picker_parts::textColour.withAlpha(0.8f));
    area.removeFromRight(6.0f);
    g.setColour(birthdate_picker_parts::textColour);
    g.setFont(juce::Font(16.0f, juce::Font::bold));
    g.drawText(getButtonText(), area, juce::Justification::centredRight, false);
}

// The day under the release counts, not the one under the press.
void BirthdateCalendar::mouseUp(const juce::MouseEvent& e)
{
    if (const auto day = dayAt(e.position))
        pick(*day);
}

std::unique_ptr<juce::Component> PlatformBirthdatePicker::makePanel(CalendarDate first, juce::String title, CalendarDate initial, CalendarDate last,
                                                                    std::function<void(std::optional<CalendarDate>)> done)
{
    return std::make_unique<birthdate_picker_parts::BirthdatePickerPanel>(first, std::move(title), initial, last, std::move(done));
}

std::unique_ptr<ui::Route> PlatformBirthdatePicker::makeRoute(std::unique_ptr<juce::Component> panel)
{
    ui::Route::Options options;
    options.barrierColour = juce::Colours::black.withAlpha(0.54f);
    options.barrierDismissible = false;
    return std::make_unique<birthdate_picker_parts::BirthdatePickerRoute>(std::move(panel), options);
}

async::Task<std::optional<CalendarDate>> PlatformBirthdatePicker::show(const juce::Component& context, CalendarDate first, juce::String title,
                                                                        CalendarDate initial, CalendarDate last)
{
    auto* navigator = context.isShowing() ? ui::Navigator::of(context) : nullptr;
    if (navigator == nullptr)
        co_return std::nullopt;
    // Passing no callback is what makes the panel pop its own route with the answer, and the task
    // below waits for that answer. context is not touched after the first suspension, so the
    // caller's component may go while the dialog is open.
    auto result = navigator->push<CalendarDate>(makeRoute(makePanel(first, std::move(title), initial, last, nullptr)));
    co_return co_await result.task();
}

} // namespace tramelo::widgets
