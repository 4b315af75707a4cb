#include "app/widgets/effects_panel/param_row_slider.h"

#include "app/ui/tap.h"
#include "app/widgets/effects_panel/effect_parameter_helpers.h"

#include <utility>

namespace tramelo::widgets
{
namespace
{
// The pages keep one drag start for all their sliders: a click's step held
// by one slider is committed before another begins a gesture.
ParamRowSlider* sliderHoldingAClick = nullptr;
// The slider whose gesture is under way, if any.
ParamRowSlider* sliderPressed = nullptr;

// The press under way, if any. JUCE has set its buttons by the time the
// slider hears of it, and keeps its click count and drag state until the next.
std::optional<juce::MouseInputSource> pressingSource()
{
    for (const auto& s : juce::Desktop::getInstance().getMouseSources())
        if (s.isDragging())
            return s;
    return std::nullopt;
}
} // namespace

ParamRowSlider::ParamRowSlider(Parameters parameters, Reset onReset, DoubleClicks doubleClicks)
    : DesktopScrollableSlider(parameters), start(std::move(parameters.onChangeStart)), change(std::move(parameters.onChanged)),
      end(std::move(parameters.onChangeEnd)), reset(std::move(onReset)), hearsDoubleClicks(doubleClicks == DoubleClicks::heard)
{
    parameters.onChangeStart = [this](double v) { started(v); };
    // Without a change callback the slider stays disabled.
    if (change)
        parameters.onChanged = [this](double v) {
            if (! pressEndedEarly)
                change(v);
        };
    parameters.onChangeEnd = [this](double v) { ended(v); };
    DesktopScrollableSlider::setParameters(std::move(parameters));
    slider().setLookAndFeel(&tightSliderTrackShape());
    if (hearsDoubleClicks)
        slider().addMouseListener(&doubleClick, false);
}

ParamRowSlider::~ParamRowSlider()
{
    // A click's step still waiting is not lost with the slider.
    commitHeldClick();
    if (sliderPressed == this)
        sliderPressed = nullptr;
    // JUCE's slider ends a drag under way as it goes, after this one's members.
    auto p = parameters();
    p.onChangeStart = p.onChanged = p.onChangeEnd = nullptr;
    DesktopScrollableSlider::setParameters(std::move(p));
    if (hearsDoubleClicks)
        slider().removeMouseListener(&doubleClick);
    slider().setLookAndFeel(nullptr);
}

void ParamRowSlider::started(double value)
{
    const auto press = pressingSource();
    if (held)
    {
        // The second click of a double click goes on with the first one's gesture.
        if (press && press->getNumberOfMultipleClicks() >= 2)
        {
            cancelHoldTimer();
            pressedBy = press;
            pressEndedEarly = false;
            sliderPressed = this;
            return;
        }
        commitHeldClick();
    }
    if (sliderHoldingAClick != nullptr && sliderHoldingAClick != this)
        sliderHoldingAClick->commitHeldClick();
    pressedBy = press;
    pressEndedEarly = false;
    sliderPressed = this;
    if (start)
        start(value);
}

void ParamRowSlider::ended(double value)
{
    const auto press = std::exchange(pressedBy, std::nullopt);
    if (sliderPressed == this)
        sliderPressed = nullptr;
    if (std::exchange(pressEndedEarly, false))
        return;
    // A click, neither dragged nor held long, may be the first of a double click.
    if (press && ! press->isLongPressOrDrag() && reset)
    {
        hold(value);
        return;
    }
    releaseHeldClick();
    if (end)
        end(value);
}

void ParamRowSlider::hold(double endValue)
{
    cancelHoldTimer();
    held = endValue;
    sliderHoldingAClick = this;
    holdTimer = async::Scheduler::current().postAfter(std::chrono::milliseconds(juce::MouseEvent::getDoubleClickTimeout()), [this] {
        holdTimer.reset();
        commitHeldClick();
    });
}

std::optional<double> ParamRowSlider::releaseHeldClick()
{
    cancelHoldTimer();
    if (sliderHoldingAClick == this)
        sliderHoldingAClick = nullptr;
    return std::exchange(held, std::nullopt);
}

void ParamRowSlider::commitHeldClick()
{
    if (const auto v = releaseHeldClick(); v && end)
        end(*v);
}

void ParamRowSlider::commitAnyHeldClick()
{
    if (sliderHoldingAClick != nullptr)
        sliderHoldingAClick->commitHeldClick();
}

void ParamRowSlider::endAnyGestureUnderWay()
{
    commitAnyHeldClick();
    auto* pressed = sliderPressed;
    if (pressed == nullptr || pressed->pressEndedEarly)
        return;
    pressed->pressEndedEarly = true;
    pressed->inner.ignoreRestOfPress();
    if (pressed->end)
        pressed->end(pressed->slider().getValue());
}

void ParamRowSlider::cancelHoldTimer()
{
    if (holdTimer)
        async::Scheduler::current().cancelTimer(*std::exchange(holdTimer, std::nullopt));
}

void ParamRowSlider::DoubleClick::mouseDoubleClick(const juce::MouseEvent& e)
{
    // JUCE counts a right or middle double click too; the reset is the primary button's.
    if (! ui::isSecondaryClick(e))
        owner.doubleClicked();
}

void ParamRowSlider::doubleClicked()
{
    // A double click beside this slider (a fader's caption) began no gesture
    // here, so another slider's click may still hold the shared drag start.
    if (sliderHoldingAClick != nullptr && sliderHoldingAClick != this)
        sliderHoldingAClick->commitHeldClick();
    const auto v = releaseHeldClick();
    if (reset && reset())
        return;
    if (v && end)
        end(*v);
}

} // namespace tramelo::widgets
