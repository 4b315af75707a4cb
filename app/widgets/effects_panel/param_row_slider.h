#pragma once

// The slider of every parameter control on the effect pages (the generic
// editor, the gain, pitch-shift and delay rows, the EQ faders and filter
// rows), on the tight track.
//
// JUCE's slider jumps to a click on its mouse-down, before anything can tell
// a click from the first half of a double click, and sends the double click
// only after the second release. So the undo step of a plain click waits
// here for the double-click time: a second click within it goes on with the
// first one's gesture, and the double click's reset ends that gesture, one
// step from the value before the clicks. Drags, long presses, the wheel and
// the keys end at once, as before.
//
// The slider answers only the primary button: the secondary press belongs
// to the "Automate" wrapper around the control. Message thread only.

#include "app/widgets/desktop_scrollable_slider.h"
#include "embedding/async/scheduler.h"

#include <functional>
#include <optional>
#include <string>

namespace tramelo::widgets
{

class ParamRowSlider : public DesktopScrollableSlider
{
public:
    // The double click's reset: it reads the drag start a held click left
    // stored as the old value and clears it, and returns false when there is
    // nothing to reset to (the held click's own step is then committed).
    using Reset = std::function<bool()>;
    enum class DoubleClicks
    {
        // The slider hears its own double clicks.
        heard,
        // The owner hears them over a larger area and calls doubleClicked().
        routed
    };

    // The parameters' change callbacks are the gesture's start, change and
    // end; the slider calls them through its own.
    ParamRowSlider(Parameters parameters, Reset onReset, DoubleClicks doubleClicks = DoubleClicks::heard);
    ~ParamRowSlider() override;

    // What a double click does: the reset, taking a click still held.
    void doubleClicked();
    // Whether a click's step is waiting for a second click.
    bool holdsAClick() const noexcept { return held.has_value(); }
    // Commits the step of a click that any slider still holds, as an undo
    // pressed meanwhile needs it to be the newest step.
    static void commitAnyHeldClick();
    // Ends, as its release would, the gesture of whichever slider is still
    // pressed, and commits a held click's step; the rest of that press then
    // changes nothing. For leaving the editor while a slider is held.
    static void endAnyGestureUnderWay();

private:
    struct DoubleClick : juce::MouseListener
    {
        explicit DoubleClick(ParamRowSlider& s) : owner(s) {}
        void mouseDoubleClick(const juce::MouseEvent& e) override;
        ParamRowSlider& owner;
    };

    void started(double value);
    void ended(double value);
    void hold(double endValue);
    // Forgets the held click and gives its end value.
    std::optional<double> releaseHeldClick();
    void commitHeldClick();
    void cancelHoldTimer();

    std::function<void(double)> start, change, end;
    Reset reset;
    DoubleClick doubleClick { *this };
    bool hearsDoubleClicks;
    // The press that began the gesture under way; none for the wheel.
    std::optional<juce::MouseInputSource> pressedBy;
    // endAnyGestureUnderWay ended the press still down.
    bool pressEndedEarly = false;
    // The end value of the click whose step waits, and its timer.
    std::optional<double> held;
    std::optional<async::Scheduler::TimerId> holdTimer;
};

} // namespace tramelo::widgets
