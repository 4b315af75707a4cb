#pragma once

// The application's one pointer gesture layer: a view forwards its JUCE mouse
// events here and listens to neutral pointer events and to tap, double-tap
// and scale gestures, instead of reading JUCE events itself.
//
// Order of the calls for one press (each only when it applies):
//   pointer down, tap down
//   per move: pointer move, then scale start once the focal point has left
//     the slop, then scale update
//   on release: pointer up, then scale end (a scale that started) or tap up
//     (a tap: no scale started), then double-tap down (the second tap of a
//     pair)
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

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>

namespace tramelo::ui
{

enum class PointerKind
{
    mouse, // trackpads included
    touch,
    pen,
};

namespace pointer_buttons
{
constexpr int primary = 1;
constexpr int secondary = 2;
constexpr int middle = 4;
} // namespace pointer_buttons

struct PointerEvent
{
    int pointer = 0; // the input source's index
    PointerKind kind = PointerKind::mouse;
    int buttons = 0;
    juce::Point<double> localPosition;
    juce::Point<double> position; // global
    double timeMs = 0.0;          // the recognizer's clock
};

struct TapDetails
{
    juce::Point<double> globalPosition;
    juce::Point<double> localPosition;
    PointerKind kind = PointerKind::mouse;
};

struct ScaleStartDetails
{
    juce::Point<double> focalPoint; // global
    juce::Point<double> localFocalPoint;
    int pointerCount = 0;
};

struct ScaleUpdateDetails
{
    juce::Point<double> focalPoint; // global
    juce::Point<double> localFocalPoint;
    juce::Point<double> focalPointDelta; // since the previous update or the start
    double scale = 1.0;                  // span against the span at the start
    double horizontalScale = 1.0;
    double verticalScale = 1.0;
    int pointerCount = 0;
};

struct ScaleEndDetails
{
    int pointerCount = 0; // pointers still down
};

// Keyboard modifiers as the gestures use them. Meta would count as Control;
// Linux reports none apart from it.
struct HeldModifiers
{
    bool control = false;
    bool shift = false;
    bool alt = false;
};
HeldModifiers heldModifiers();

// What a view listens to; it sets only the events it uses.
struct CanvasGestureHandlers
{
    std::function<void(const PointerEvent&)> onPointerDown;
    std::function<void(const PointerEvent&)> onPointerMove;
    std::function<void(const PointerEvent&)> onPointerUp;
    std::function<void(const PointerEvent&)> onPointerCancel;
    std::function<void(const PointerEvent&)> onPointerHover;
    std::function<void(const TapDetails&)> onTapDown;
    std::function<void(const TapDetails&)> onTapUp;
    std::function<void(const TapDetails&)> onDoubleTapDown;
    std::function<void(const ScaleStartDetails&)> onScaleStart;
    std::function<void(const ScaleUpdateDetails&)> onScaleUpdate;
    std::function<void(const ScaleEndDetails&)> onScaleEnd;
};

class CanvasGestureRecognizer
{
public:
    using Clock = std::function<double()>; // milliseconds
    // The view's own coordinates of an event (the event's position when unset).
    using LocalMapping = std::function<juce::Point<double>(const juce::MouseEvent&)>;

    // A tap is released within this distance of its press; the scale
    // gesture starts once the focal point has moved this far.
    static constexpr double slop = 4.0;
    // Two taps make a double tap when the second goes down this soon after
    // the first was released, and this close to it.
    static constexpr double doubleTapTimeoutMs = 300.0;
    static constexpr double doubleTapSlop = 100.0;

    CanvasGestureRecognizer(Clock clock, CanvasGestureHandlers handlers, LocalMapping mapping = {});

    // The clock of the message loop's scheduler.
    static Clock schedulerClock();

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
    void endScale();
    // Removes a pointer, with the position and time of its last event.
    std::optional<PointerEvent> takePointer(const PointerEvent& e);
    // A pointer joined or left: a running scale ends and starts again from
    // the pointers down, or the slop is measured from them.
    void pointerSetChanged();
    // Runs one listener call; a failure is logged and cancels every pointer.
    template <typename Details>
    void dispatch(const char* name, const std::function<void(const Details&)>& handler, const Details& details);

    Clock now;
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
