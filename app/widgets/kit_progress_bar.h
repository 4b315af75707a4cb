#pragma once

#include "app/ui/animation_controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The kit's thin indeterminate linear progress bar, drawn by its owner: a
// segment that runs along a faint track, left to right, again and again. It
// fades in when turned on and out when turned off; with reduced motion it
// shows and hides at once and its segment stands still at the start.
class KitProgressBar : private juce::Timer
{
public:
    static constexpr int fadeMs = 180;
    static constexpr double sweepMs = 1500.0;   // one run of the segment across
    static constexpr float segmentLength = 0.35f;

    // The segment as fractions of the track, clipped to it.
    struct Segment
    {
        float start = 0.0f;
        float end = segmentLength;
    };

    explicit KitProgressBar(juce::Component& ownerToRepaint);
    ~KitProgressBar() override { stopTimer(); }

    void setActive(bool active);
    bool isActive() const noexcept { return active; }
    // 0 once it has faded out.
    float opacity() const noexcept { return fade.value(); }
    // Whether it still repaints its owner (running, or fading out).
    bool isMoving() const noexcept { return isTimerRunning() || fade.isAnimating(); }

    static Segment segmentAt(double elapsedMs) noexcept;
    Segment currentSegment() const;

    void paint(juce::Graphics& g, juce::Rectangle<float> track, juce::Colour colour) const;

private:
    void timerCallback() override;

    juce::Component& owner;
    ui::AnimationController fade;
    bool active = false;
    double startMs = 0.0;
};

} // namespace tramelo::widgets
