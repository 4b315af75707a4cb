#pragma once

// The date dialog a profile form picks a birthdate in: a title, a month grid
// with month steps and a year list, and "Cancel" / "Done". A tap outside does
// not close it. Dates are calendar dates (no time, no zone).

#include "app/ui/primary_presses_only.h"
#include "app/ui/retranslatable.h"
#include "app/ui/route.h"
#include "app/widgets/kit_icon_button.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tramelo::widgets
{

using CalendarDate = std::chrono::year_month_day;

// The dialog's margins and largest size in a window.
struct BirthdatePickerLayout
{
    static constexpr float maxDialogWidth = 420.0f;

    float sideMargin = 24.0f;
    float verticalMargin = 24.0f;
    float maxWidth = maxDialogWidth;
    float maxHeight = 0.0f;

    static BirthdatePickerLayout forWindow(float width, float height);
};

// One month's days in a grid, weeks starting on Sunday; days outside the
// bounds are dimmed and cannot be picked.
class BirthdateCalendar final : public juce::Component, public ui::Retranslatable
{
public:
    static constexpr float height = 330.0f;

    BirthdateCalendar(CalendarDate first, CalendarDate initial, CalendarDate last, std::function<void()> onPicked = {});

    CalendarDate getSelected() const noexcept { return selected; }
    std::chrono::year_month getShownMonth() const noexcept { return shown; }
    // Shows a month, kept inside the bounds' months.
    void showMonth(std::chrono::year_month month);
    // Picks a day as a tap does: ignored outside the bounds.
    void pick(CalendarDate day);
    // The day drawn at a point, if any.
    std::optional<CalendarDate> dayAt(juce::Point<float> point) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    void retranslate() override;

    // The month shown in the header, in the kit's language ("March", "3월").
    juce::String shownMonthName() const;
    // The shown year; a tap opens the kit's glass menu of the years, newest first.
    juce::Button& getYearButton() noexcept { return yearButton; }

private:
    class YearButton final : public ui::PrimaryClickButton
    {
    public:
        YearButton() : ui::PrimaryClickButton("year") {}
        void paintButton(juce::Graphics& g, bool highlighted, bool down) override;
    };

    void openYears();
    juce::Rectangle<float> gridArea() const;
    void syncHeader();

    CalendarDate first, last, selected;
    std::chrono::year_month shown;
    std::function<void()> onPicked;
    KitIconButton previous, next;
    YearButton yearButton;
    juce::Label monthLabel;
};

class PlatformBirthdatePicker
{
public:
    // The confirmed date, or none when cancelled; none at once (nothing shown)
    // when the context is no longer shown. initial must lie within the bounds.
    static async::Task<std::optional<CalendarDate>> show(const juce::Component& context, CalendarDate first, juce::String title,
                                                          CalendarDate initial, CalendarDate last);

    // The dialog's content; done receives a date or none (without done the
    // content closes the route it is shown in with the answer).
    static std::unique_ptr<juce::Component> makePanel(CalendarDate first, juce::String title, CalendarDate initial, CalendarDate last,
                                                      std::function<void(std::optional<CalendarDate>)> done);
    // The route the dialog shows in.
    static std::unique_ptr<ui::Route> makeRoute(std::unique_ptr<juce::Component> panel);
};

} // namespace tramelo::widgets
