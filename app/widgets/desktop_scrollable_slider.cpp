#include "app/widgets/desktop_scrollable_slider.h"

#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tramelo::widgets
{
namespace
{
// Changes smaller than this are rounding, not movement.
constexpr double minimumChange = 0.000001;
constexpr double pixelsPerWheelUnit = 256.0;

// -1 for a turn towards the user, +1 away from them, 0 for a movement under a pixel.
int wheelDirection(double dy) noexcept
{
    if (! (std::abs(dy) >= 1.0))
        return 0;
    return dy > 0.0 ? -1 : 1;
}

// One event's movement of the value: a step of the scale in the wheel's
// direction times the modifiers' multiplier; none when nothing should move.
std::optional<double> wheelMovement(double min, double max, std::optional<int> divisions, double dy,
                                    const DesktopWheelModifiers& held)
{
    const auto step = desktopSliderScrollStep(min, max, divisions);
    const auto direction = wheelDirection(dy);
    if (! (step > 0.0) || direction == 0 || ! (max >= min))
        return std::nullopt;
    return direction * step * DesktopSliderWheelSensitivityStore::multiplierForKeyboard(held);
}

// The range handed to JUCE's slider, which needs max above min.
void applyRange(juce::Slider& slider, double min, double max, std::optional<int> divisions)
{
    const auto high = max > min ? max : min + 1.0;
    const auto interval = divisions && *divisions > 0 && max > min ? (max - min) / *divisions : 0.0;
    slider.setRange(min, high, interval);
}
} // namespace

double desktopSliderScrollStep(double min, double max, std::optional<int> divisions) noexcept
{
    const auto range = std::abs(max - min);
    if (! (range > 0.0))
        return 0.0;
    if (divisions && *divisions > 0)
        return range / *divisions;
    return range / 100.0;
}

double desktopWheelPixelDelta(const juce::MouseWheelDetails& wheel) noexcept
{
    // JUCE's positive deltaY turns the wheel away from the user.
    return -static_cast<double>(wheel.deltaY) * pixelsPerWheelUnit;
}

DesktopWheelModifiers desktopWheelModifiers(const juce::ModifierKeys& mods) noexcept
{
    return { false, mods.isCtrlDown(), mods.isShiftDown(), mods.isAltDown() };
}

// --- SpokenValueSlider ---

std::unique_ptr<juce::AccessibilityHandler> SpokenValueSlider::createAccessibilityHandler()
{
    // JUCE's own (private) handler, but reading the spoken form.
    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value(SpokenValueSlider& s) : slider(s), useMaxValue(s.isTwoValue()) {}
        // A disabled slider (inert, or under a read-only control) takes no
        // value: the thumb would move and be heard while nothing changed.
        bool isReadOnly() const override { return ! slider.isEnabled(); }
        double getCurrentValue() const override { return useMaxValue ? slider.getMaximum() : slider.getValue(); }
        void setValue(double v) override
        {
            if (isReadOnly())
                return;
            const juce::Slider::ScopedDragNotification drag(slider);
            if (useMaxValue)
                slider.setMaxValue(v, juce::sendNotificationSync);
            else
                slider.setValue(v, juce::sendNotificationSync);
        }
        juce::String getCurrentValueAsString() const override
        {
            const auto v = getCurrentValue();
            return slider.spokenValue != nullptr ? slider.spokenValue(v) : slider.getTextFromValue(v);
        }
        void setValueAsString(const juce::String& text) override
        {
            if (slider.valueFromSpoken == nullptr)
                return setValue(slider.getValueFromText(text));
            const auto value = slider.valueFromSpoken(text);
            if (! value.has_value())
                return;
            if (slider.takeNamedValue == nullptr)
                return setValue(*value);
            if (! isReadOnly())
                slider.takeNamedValue(*value);
        }
        AccessibleValueRange getRange() const override
        {
            const auto interval = slider.getInterval();
            return { { slider.getMinimum(), slider.getMaximum() }, interval != 0.0 ? interval : slider.getRange().getLength() * 0.01 };
        }
        SpokenValueSlider& slider;
        const bool useMaxValue;
    };
    struct Handler : juce::AccessibilityHandler
    {
        explicit Handler(SpokenValueSlider& s)
            : AccessibilityHandler(s, juce::AccessibilityRole::slider, {}, Interfaces { std::make_unique<Value>(s) }), slider(s)
        {
        }
        juce::String getHelp() const override { return slider.getTooltip(); }
        SpokenValueSlider& slider;
    };
    return std::make_unique<Handler>(*this);
}

SpokenValueSlider::~SpokenValueSlider()
{
    cancelHeldTap();
}

void SpokenValueSlider::mouseDown(const juce::MouseEvent& e)
{
    restOfPressIgnored = false;
    // A second press within the double-click time: the first one never moves the value.
    cancelHeldTap();
    if (! tapsWaitForDoubleTap || ui::isSecondaryClick(e))
    {
        PrimaryPressesOnly::mouseDown(e);
        return;
    }
    heldPress.emplace(e);
    heldPressAt = async::Scheduler::current().now();
    heldPressDragging = false;
}

void SpokenValueSlider::mouseDrag(const juce::MouseEvent& e)
{
    // Moved on, the thumb would show a value that never plays, and the
    // wheel would step on from it.
    if (restOfPressIgnored)
        return;
    if (! heldPress.has_value())
    {
        PrimaryPressesOnly::mouseDrag(e);
        return;
    }
    if (! heldPressDragging)
    {
        if (! e.mouseWasDraggedSinceMouseDown())
            return;
        heldPressDragging = true;
        PrimaryPressesOnly::mouseDown(*heldPress);
    }
    PrimaryPressesOnly::mouseDrag(e);
}

void SpokenValueSlider::mouseUp(const juce::MouseEvent& e)
{
    if (! heldPress.has_value())
    {
        PrimaryPressesOnly::mouseUp(e);
        return;
    }
    const auto press = *heldPress;
    heldPress.reset();
    if (std::exchange(heldPressDragging, false))
    {
        PrimaryPressesOnly::mouseUp(e);
        return;
    }
    // The second press of a double tap moves nothing either.
    if (e.getNumberOfClicks() >= 2)
        return;
    // JUCE counts a second press as a double click up to this long after the first one went down.
    auto& scheduler = async::Scheduler::current();
    const auto wait = heldPressAt + std::chrono::milliseconds(juce::MouseEvent::getDoubleClickTimeout()) - scheduler.now();
    if (wait.count() <= 0)
    {
        takeTap(press);
        return;
    }
    heldTapTimer = scheduler.postAfter(wait, [this, press] {
        heldTapTimer.reset();
        takeTap(press);
    });
}

void SpokenValueSlider::takeTap(const juce::MouseEvent& press)
{
    PrimaryPressesOnly::mouseDown(press);
    PrimaryPressesOnly::mouseUp(press);
}

void SpokenValueSlider::cancelHeldTap()
{
    if (heldTapTimer.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(heldTapTimer, std::nullopt));
}

// --- DesktopScrollableSlider ---

DesktopScrollableSlider::DesktopScrollableSlider(Parameters parameters) : WheelSteppedSlider(juce::Slider::LinearHorizontal)
{
    inner.onValueChange = [this] { report(inner.getValue()); };
    inner.onDragStart = [this] {
        if (current.onChangeStart)
            current.onChangeStart(current.value);
    };
    // The value in force: a press that moves nothing on a value between
    // divisions ends on that value, not on the division under the thumb.
    inner.onDragEnd = [this] {
        if (current.onChangeEnd)
            current.onChangeEnd(current.value);
    };
    // The bubble shows the label; the spoken form is for the screen reader.
    inner.textFromValueFunction = [this](double value) -> juce::String {
        if (current.label)
            return juce::String::fromUTF8(current.label->c_str());
        if (current.semanticFormatterCallback)
            return juce::String::fromUTF8(current.semanticFormatterCallback(value).c_str());
        return juce::String(value);
    };
    // The value in force, not the thumb's place on the interval: a gain of
    // -6 dB sits on the division of -5.94 dB.
    inner.spokenValue = [this](double) -> juce::String {
        if (current.semanticFormatterCallback)
            return juce::String::fromUTF8(current.semanticFormatterCallback(current.value).c_str());
        return inner.getTextFromValue(current.value);
    };
    inner.valueFromSpoken = [this](const juce::String& text) -> std::optional<double> {
        if (current.semanticParser)
            return current.semanticParser(text.toStdString());
        // A spoken form of the owner's own only the owner can read back: its
        // leading number is no value of this slider, so it sets nothing.
        if (current.semanticFormatterCallback)
            return std::nullopt;
        return inner.getValueFromText(text);
    };
    setParameters(std::move(parameters));
}

void DesktopScrollableSlider::setParameters(Parameters parameters)
{
    current = std::move(parameters);
    applyRange(inner, current.min, current.max, current.divisions);
    inner.setValue(current.value, juce::dontSendNotification);
    inner.setEnabled(current.onChanged != nullptr);
    inner.setPopupDisplayEnabled(current.label.has_value(), false, nullptr);
    inner.tapsWaitForDoubleTap = current.tapsWaitForDoubleTap;
    if (current.namedValuesOffGrid)
        inner.takeNamedValue = [this](double named) { changeAtOnce(checkedClamp(named, current.min, current.max)); };
    else
        inner.takeNamedValue = nullptr;
}

void DesktopScrollableSlider::showValue(double value, std::optional<std::string> label)
{
    const bool relabelled = label != current.label;
    current.value = value;
    current.label = std::move(label);
    inner.setValue(value, juce::dontSendNotification);
    // JUCE fills the bubble before it reports a move, so the label given in
    // answer to that move reaches a bubble on show only from here.
    if (relabelled)
        inner.updateText();
}

void DesktopScrollableSlider::report(double value)
{
    current.value = value;
    if (current.onChanged)
        current.onChanged(value);
}

void DesktopScrollableSlider::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // A disabled slider leaves the wheel to the page around it.
    if (! current.onChanged)
    {
        Component::mouseWheelMove(event, wheel);
        return;
    }
    // While the thumb is dragged a notch would end the drag's gesture early
    // (its release then commits nothing), and the next move puts the thumb
    // back under the pointer anyway. A right or middle press drags nothing.
    if (inner.getThumbBeingDragged() >= 0)
        return;
    applyScroll(desktopWheelPixelDelta(wheel), desktopWheelModifiers(event.mods));
}

void DesktopScrollableSlider::applyScroll(double dy, const DesktopWheelModifiers& held)
{
    const auto movement = wheelMovement(current.min, current.max, current.divisions, dy, held);
    if (! movement)
        return;
    const auto old = current.value;
    auto next = checkedClamp(old + *movement, current.min, current.max);
    if (current.wheelLanding)
        next = checkedClamp(current.wheelLanding(old, next), current.min, current.max);
    changeAtOnce(next);
}

void DesktopScrollableSlider::changeAtOnce(double next)
{
    const auto old = current.value;
    if (std::abs(next - old) < minimumChange)
        return;
    if (current.onChangeStart)
        current.onChangeStart(old);
    inner.setValue(next, juce::dontSendNotification);
    report(next);
    if (current.onChangeEnd)
        current.onChangeEnd(next);
}

// --- DesktopScrollableRangeSlider ---

DesktopScrollableRangeSlider::DesktopScrollableRangeSlider(Parameters parameters)
    : WheelSteppedSlider(juce::Slider::TwoValueHorizontal)
{
    if (! parameters.onChanged)
        throw std::invalid_argument("DesktopScrollableRangeSlider needs onChanged");
    inner.onValueChange = [this] {
        current.start = inner.getMinValue();
        current.end = inner.getMaxValue();
        current.onChanged(current.start, current.end);
    };
    setParameters(std::move(parameters));
}

void DesktopScrollableRangeSlider::setParameters(Parameters parameters)
{
    if (! parameters.onChanged)
        throw std::invalid_argument("DesktopScrollableRangeSlider needs onChanged");
    current = std::move(parameters);
    applyRange(inner, current.min, current.max, current.divisions);
    inner.setMinAndMaxValues(current.start, current.end, juce::dontSendNotification);
}

void DesktopScrollableRangeSlider::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    applyScroll(desktopWheelPixelDelta(wheel), desktopWheelModifiers(event.mods));
}

void DesktopScrollableRangeSlider::applyScroll(double dy, const DesktopWheelModifiers& held)
{
    const auto movement = wheelMovement(current.min, current.max, current.divisions, dy, held);
    if (! movement)
        return;
    const auto delta = *movement;
    const auto width = current.end - current.start;
    auto newStart = current.start + delta;
    double newEnd = 0.0;
    // The range moves as a whole; at either end it is pinned with its width kept.
    if (newStart >= current.min)
    {
        newEnd = current.end + delta;
        if (newEnd > current.max)
        {
            newEnd = current.max;
            newStart = std::max(current.max - width, current.min);
        }
    }
    else
    {
        newStart = current.min;
        newEnd = std::min(current.min + width, current.max);
    }
    if (std::abs(newStart - current.start) < minimumChange && std::abs(newEnd - current.end) < minimumChange)
        return;
    current.start = newStart;
    current.end = newEnd;
    inner.setMinAndMaxValues(newStart, newEnd, juce::dontSendNotification);
    current.onChanged(newStart, newEnd);
}

} // namespace tramelo::widgets
