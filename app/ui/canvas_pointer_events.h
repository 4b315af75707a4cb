#pragma once

// The neutral pointer events and gestures of `CanvasGestureRecognizer`, for
// the views that listen to them without reading JUCE's mouse events.

#include <juce_graphics/juce_graphics.h>

#include <functional>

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
    double timeMs = 0.0;          // when the source made the event; only differences count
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
    // Asked when a lone press is released within the slop: true makes it a
    // scale gesture that starts and ends where it was pressed instead of a
    // tap (a held handle edits even when it never moved). Unset: a tap.
    std::function<bool(const TapDetails&)> stillPressIsScale;
};

} // namespace tramelo::ui
