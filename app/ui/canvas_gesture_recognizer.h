#pragma once

// The application's one pointer gesture layer: a view forwards its JUCE mouse
// events here and listens to neutral pointer events and to tap, double-tap
// and scale gestures, instead of reading JUCE events itself.
//
// Order of the calls for one press (each only when it applies):
//   pointer down, tap down
//   per move: pointer move, then scale start once the focal point has left
//     the slop, then scale update
//   on release: pointer up, then scale end (a scale that started), or tap
//     up (a tap: no scale started), or, for the second tap of a pair,
//     double-tap down instead of its tap up; a tap that the listener's
//     `stillPressIsScale` claims is scale start, pointer up, scale end
// A second pointer cancels the tap; while a scale runs, a pointer that joins
// or leaves ends it and starts a new one from the new pointer set.
//
// A mouse press whose buttons are not exactly the primary one (a right or
// middle click) gets pointer events but no tap. A trackpad is a mouse.
// Modifier keys are not part of the events: callers read `heldModifiers()`
// when they need them, which is the keyboard state at that moment.
//
// A listener that throws never leaves the JUCE callback: the failure goes to
// the debug sink and the recognizer resets as a cancel of every pointer would
// (pointer cancel for each, scale end for a started scale).
// Message thread only.

#include "app/ui/canvas_pointer_events.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>

namespace tramelo::ui
{

class CanvasGestureRecognizer
{
public:
    // The view's own coordinates of an event (the event's position when unset).
    using LocalMapping = std::function<juce::Point<double>(const juce::MouseEvent&)>;

    // A tap is released within this distance of its press; the scale
    // gesture starts once the focal point has moved this far.
    static constexpr double slop = 4.0;
    // Two taps make a double tap when the second goes down this soon after
    // the first was released, and this close to it. Both times are the
    // events' own, so a busy message thread that hands a quick double click
    // over late still sees it as one.
    static constexpr double doubleTapTimeoutMs = 300.0;
    static constexpr double doubleTapSlop = 100.0;

    explicit CanvasGestureRecognizer(CanvasGestureHandlers handlers, LocalMapping mapping = {});

    void mouseDown(const juce::MouseEvent& e);
    void mouseDrag(const juce::MouseEvent& e);
    void mouseUp(const juce::MouseEvent& e);
    void mouseMove(const juce::MouseEvent& e);

    // The neutral events, for sources that are not JUCE mouse events.
    void pointerDown(const PointerEvent& e);
    void pointerMove(const PointerEvent& e);
    void pointerUp(const PointerEvent& e);
    void pointerHover(const PointerEvent& e);
    // Ends one pointer without a tap (a capture lost, the view hidden).
    void pointerCancel(const PointerEvent& e);
    // Cancels every pointer down: pointer cancel for each, then scale end
    // for a started scale. A listener failing here is only logged.
    void cancelAll();

    int pointersDown() const noexcept { return static_cast<int>(pointers.size()); }
    bool scaleRunning() const noexcept { return scaleStarted; }

    PointerEvent pointerEventFor(const juce::MouseEvent& e, bool down) const;

private:
    struct Focal
    {
        juce::Point<double> global;
        juce::Point<double> local;
        double span = 0.0;
        double spanX = 0.0;
        double spanY = 0.0;
    };
    struct FirstTap
    {
        juce::Point<double> position;
        double releasedMs = 0.0;
        PointerKind kind = PointerKind::mouse;
    };

    Focal focal() const;
    void restartScaleBaseline();
    void startScale();
    // Starts the scale where its baseline stands, with the pointers now down.
    void startScaleAtBaseline();
    void endScale();
    // Whether the listener takes this still press for a scale gesture.
    bool claimsStillPress(const TapDetails& released);
    // Removes a pointer, with the position and time of its last event.
    std::optional<PointerEvent> takePointer(const PointerEvent& e);
    // A pointer joined or left: a running scale ends and starts again from
    // the pointers down, or the slop is measured from them.
    void pointerSetChanged();
    // Runs one listener call; a failure is logged and cancels every pointer.
    template <typename Details>
    void dispatch(const char* name, const std::function<void(const Details&)>& handler, const Details& details);

    CanvasGestureHandlers on;
    LocalMapping toLocal;

    std::map<int, PointerEvent> pointers;
    std::optional<TapDetails> tap; // the press that may still end as a tap
    juce::Point<double> tapOrigin;
    bool tapIsSecond = false;
    std::optional<FirstTap> firstTap;
    bool scaleStarted = false;
    Focal scaleBaseline;
    juce::Point<double> lastFocal;
    bool failed = false; // a listener failed during this event
    bool resetting = false;
};

} // namespace tramelo::ui
