#pragma once

#include "app/ui/curves.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace tramelo::ui
{

// A value that moves between 0 and 1 over time along a curve, ticking at
// the display's pace on the message thread. With reduced motion (or a zero
// duration) every move jumps to its end at once, so no view animates then.
class AnimationController : private juce::Timer
{
public:
    AnimationController() = default;
    ~AnimationController() override { stopTimer(); }

    // Called after every change of value.
    std::function<void(float)> onValue;
    // Called once when a move (not a repeat) reaches its end.
    std::function<void()> onDone;

    float value() const noexcept;
    bool isAnimating() const noexcept { return isTimerRunning(); }

    // Moves to the target over the duration along the curve.
    void animateTo(float target, int durationMs, Curve curveToUse = Curves::easeOutCubic);
    // The same move, timed as if it had begun at startedAtMs (on the animation clock).
    void animateTo(float target, int durationMs, Curve curveToUse, double startedAtMs);
    // Runs 0 -> 1 -> 0 ... without end, each way taking the duration.
    void repeatReverse(int durationMs, Curve curveToUse = Curves::linear);
    // Runs 0 -> 1 on a straight line and starts again at 0, without end,
    // going on from the value it has now (a cycle, not a swing back).
    void repeat(int durationMs);
    // Jumps to the value and stops.
    void setValue(float v);

private:
    void timerCallback() override;
    void publish();

    float from = 0.0f, to = 0.0f;
    double startMs = 0.0, durationMs = 0.0;
    bool repeating = false, reversing = false;
    Curve curve = Curves::linear;
    float jumped = 0.0f;
};

} // namespace tramelo::ui
