/*
 * Works out a value from 0 to 1 from the clock whenever it is asked; the 60 Hz timer only prompts
 * publishing and notices the end. While the timer runs, value() follows from the start time,
 * duration and curve; once it stops, value() returns the resting value in jumped. animateTo and
 * repeat read value() before overwriting that state, so motion goes on from where it is.
 */
#include "app/ui/animation_controller.h"

#include "app/ui/animation_clock.h"
#include "app/ui/media_settings.h"

#include <cmath>

namespace tramelo::ui
{
namespace
{
constexpr int framesPerSecond = 60;
double nowMs() { return AnimationClock::nowMs(); }
} // namespace

// Ends a running move or repeat without calling onDone.
void AnimationController::setValue(float v)
{
    stopTimer();
    repeating = false;
    from = to = jumped = juce::jlimit(0.0f, 1.0f, v);
    curve = Curves::linear;
    publish();
}

void AnimationController::animateTo(float target, int duration, Curve curveToUse)
{
    animateTo(target, duration, curveToUse, nowMs());
}

void AnimationController::animateTo(float target, int duration, Curve curveToUse, double startedAtMs)
{
    target = juce::jlimit(0.0f, 1.0f, target);
    if (duration <= 0 || MediaSettings::animationsDisabled())
    {
        setValue(target);
        if (onDone != nullptr)
            onDone();
        return;
    }
    // Start from what is on screen now, on a straight line, so a reversal
    // mid-way does not jump.
    from = value();
    to = target;
    curve = curveToUse;
    repeating = false;
    startMs = startedAtMs;
    // The given duration is for the full range, so a shorter way takes less: 200 ms from 0.25 to 1
    // becomes 150 ms.
    durationMs = duration * std::abs(to - from);
    if (durationMs <= 0.0)
    {
        // Already there: the move is over, and whoever waits for its end must hear it.
        setValue(target);
        if (onDone != nullptr)
            onDone();
        return;
    }
    startTimerHz(framesPerSecond);
    jumped = from;
}

void AnimationController::repeatReverse(int duration, Curve curveToUse)
{
    if (duration <= 0 || MediaSettings::animationsDisabled())
    {
        setValue(0.0f);
        return;
    }
    from = 0.0f;
    to = 1.0f;
    curve = curveToUse;
    repeating = reversing = true;
    startMs = nowMs();
    durationMs = duration;
    startTimerHz(framesPerSecond);
    publish();
}

void AnimationController::repeat(int duration)
{
    if (duration <= 0 || MediaSettings::animationsDisabled())
    {
        setValue(0.0f);
        return;
    }
    const auto current = value();
    from = 0.0f;
    to = 1.0f;
    curve = Curves::linear;
    repeating = true;
    reversing = false;
    durationMs = duration;
    // Backdates the start so the cycle goes on from the current value: at 0.25 with 2000 ms, it
    // lies 500 ms back.
    startMs = nowMs() - static_cast<double>(current) * durationMs;
    startTimerHz(framesPerSecond);
    publish();
}

float AnimationController::value() const noexcept
{
    if (! isTimerRunning())
        return jumped;
    const auto t = (nowMs() - startMs) / durationMs;
    if (repeating)
    {
        if (! reversing)
            return static_cast<float>(t - std::floor(t));
        const auto phase = std::fmod(t, 2.0);
        // The way back mirrors the way out on the same curve: t = 1.5 is read as 0.5.
        return curve.transform(static_cast<float>(phase <= 1.0 ? phase : 2.0 - phase));
    }
    return from + (to - from) * curve.transform(static_cast<float>(juce::jlimit(0.0, 1.0, t)));
}

void AnimationController::timerCallback()
{
    if (! repeating && nowMs() - startMs >= durationMs)
    {
        // Stopping and setting jumped come before publishing, so onValue gets the exact target and
        // onDone may start another move.
        stopTimer();
        jumped = to;
        publish();
        if (onDone != nullptr)
            onDone();
        return;
    }
    publish();
}

void AnimationController::publish()
{
    if (onValue != nullptr)
        onValue(value());
}

} // namespace tramelo::ui
