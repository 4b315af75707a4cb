#pragma once

#include "app/helpers/desktop_slider_wheel_sensitivity.h"
#include "app/ui/primary_presses_only.h"
#include "embedding/async/scheduler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>

namespace tramelo::widgets
{

// One wheel notch moves a slider by one step of its scale: the range over its
// divisions, else over 100; an empty or reversed range gives 0.
double desktopSliderScrollStep(double min, double max, std::optional<int> divisions) noexcept;

// The wheel's vertical movement in logical pixels, positive towards the user.
// JUCE reports a notch as 50/256 of a unit on X11, read here as 50 pixels.
double desktopWheelPixelDelta(const juce::MouseWheelDetails& wheel) noexcept;

// The modifier keys of a wheel event. JUCE reports no Super key on Linux, so
// Meta never reads as held here; Control selects the same multiplier.
DesktopWheelModifiers desktopWheelModifiers(const juce::ModifierKeys& mods) noexcept;

// JUCE's slider, moved only by the primary button, whose screen reader hears
// a spoken form of the value when one is given instead of the text its value
// bubble shows.
class SpokenValueSlider : public ui::PrimaryPressesOnly<juce::Slider>
{
public:
    using PrimaryPressesOnly::PrimaryPressesOnly;
    ~SpokenValueSlider() override;
    // Empty: the spoken value is the shown text.
    std::function<juce::String(double)> spokenValue;
    // A reader's text back to a value, none when it names none. Empty: the
    // text's leading number, which is the value only where the spoken form
    // is that number.
    std::function<std::optional<double>(const juce::String&)> valueFromSpoken;
    // Takes a value a reader named as it is. Empty: it lands on the slider's
    // interval, as a drag's does.
    std::function<void(double)> takeNamedValue;
    // While set, a press released without dragging moves the value only once
    // the double-click time has passed with no second press, so a double tap
    // (a gesture of the slider's owner) moves nothing on its way. A drag moves
    // it as soon as it starts, from where the press went down.
    bool tapsWaitForDoubleTap = false;
    // The press under way moves the thumb no further: its gesture was ended
    // for it. The next press moves it again.
    void ignoreRestOfPress() noexcept { restOfPressIgnored = true; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // The press as JUCE's slider takes it: a jump to where it went down, then its release.
    void takeTap(const juce::MouseEvent& press);
    void cancelHeldTap();

    std::optional<juce::MouseEvent> heldPress;
    std::chrono::milliseconds heldPressAt {};
    bool heldPressDragging = false;
    bool restOfPressIgnored = false;
    std::optional<async::Scheduler::TimerId> heldTapTimer;
};

// What both wheel-stepped sliders share: JUCE's slider filling the view with
// its own wheel handling off (it would snap to the interval), and the
// parameters in force.
template <typename Parameters>
class WheelSteppedSlider : public juce::Component
{
public:
    const Parameters& parameters() const noexcept { return current; }
    juce::Slider& slider() noexcept { return inner; }

    void resized() override { inner.setBounds(getLocalBounds()); }

protected:
    explicit WheelSteppedSlider(juce::Slider::SliderStyle style) : inner(style, juce::Slider::NoTextBox)
    {
        inner.setScrollWheelEnabled(false);
        addAndMakeVisible(inner);
    }

    Parameters current;
    SpokenValueSlider inner;
};

struct DesktopScrollableSliderParameters
{
    double value = 0.0;
    // Every new value; without it the slider is disabled.
    std::function<void(double)> onChanged;
    // The old value when a change begins, the final one when it ends.
    std::function<void(double)> onChangeStart;
    std::function<void(double)> onChangeEnd;
    double min = 0.0;
    double max = 1.0;
    std::optional<int> divisions;
    // The value indicator's text.
    std::optional<std::string> label;
    // The value's spoken form, and that form read back (none: not a value);
    // a spoken form without its reading takes no value from a reader.
    std::function<std::string(double)> semanticFormatterCallback;
    std::function<std::optional<double>(const std::string&)> semanticParser;
    // The divisions are places on a curve, not steps of the unit a reader
    // names (a gain's position, read in decibels): a named value is taken as
    // named instead of moved to the nearest division.
    bool namedValuesOffGrid = false;
    // A tap moves the value only once no double tap can follow (SpokenValueSlider).
    bool tapsWaitForDoubleTap = false;
    // Where a wheel step from the value towards another lands; without it, on
    // the other. A slider over a target that keeps its values on a coarser
    // grid of its own lands on that grid, so a step is never rounded away.
    std::function<double(double from, double to)> wheelLanding;
};

struct DesktopScrollableRangeSliderParameters
{
    double start = 0.0;
    double end = 1.0;
    std::function<void(double start, double end)> onChanged;
    double min = 0.0;
    double max = 1.0;
    std::optional<int> divisions;
};

// A value slider that also answers the wheel: each event moves the value by
// one step times the multiplier of the modifiers held, without snapping to
// divisions. An enabled slider keeps the wheel from the enclosing scroll
// view; a disabled one (no onChanged) passes it on.
class DesktopScrollableSlider : public WheelSteppedSlider<DesktopScrollableSliderParameters>
{
public:
    using Parameters = DesktopScrollableSliderParameters;

    explicit DesktopScrollableSlider(Parameters parameters);

    void setParameters(Parameters parameters);
    // A new value and label with the callbacks kept: safe from inside them, during a drag.
    void showValue(double value, std::optional<std::string> label);
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    void applyScroll(double dy, const DesktopWheelModifiers& held);
    // One whole change from the value in force to next, as a wheel notch makes it.
    void changeAtOnce(double next);
    void report(double value);
};

// A start and an end that the wheel moves together, keeping the width; pinned
// at either end of the range.
class DesktopScrollableRangeSlider : public WheelSteppedSlider<DesktopScrollableRangeSliderParameters>
{
public:
    using Parameters = DesktopScrollableRangeSliderParameters;

    // Throws std::invalid_argument without onChanged.
    explicit DesktopScrollableRangeSlider(Parameters parameters);

    void setParameters(Parameters parameters);
    void mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

private:
    void applyScroll(double dy, const DesktopWheelModifiers& held);
};

} // namespace tramelo::widgets
