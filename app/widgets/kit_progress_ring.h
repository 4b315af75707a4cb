#pragma once

#include "app/ui/visibility_watch.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo::widgets
{

// The kit's indeterminate circular progress indicator, drawn by its owner:
// an arc that turns while its ends chase each other (the head grows the
// arc, then the tail shrinks it). With reduced motion it stands still as
// a three-quarter ring. It repaints its owner only while the owner shows:
// a ring under a covering page or in a hidden panel costs nothing.
class KitProgressRing : private juce::Timer
{
public:
    // The arc in turns (1 = a full circle), clockwise from 12 o'clock.
    struct Arc
    {
        float start = 0.0f;
        float sweep = 0.75f;
    };

    static constexpr double cycleMs = 1333.0;    // one grow-and-shrink of the arc
    static constexpr double rotationMs = 2222.0; // one turn of the whole ring

    explicit KitProgressRing(juce::Component& ownerToRepaint) : owner(ownerToRepaint) {}
    ~KitProgressRing() override { stopTimer(); }

    // Spins while active (and animations are allowed).
    void setActive(bool active);
    bool isActive() const noexcept { return active; }
    bool isSpinning() const noexcept { return spinning; }
    // Whether it repaints its owner now: spinning, and the owner shows.
    bool isTicking() const noexcept { return isTimerRunning(); }

    // The arc at a time since the spin started.
    static Arc arcAt(double elapsedMs) noexcept;
    Arc currentArc() const;

    void paint(juce::Graphics& g, juce::Point<float> centre, float diameter, float strokeWidth, juce::Colour colour) const;

private:
    void timerCallback() override { owner.repaint(); }
    void followOwnerShowing();

    juce::Component& owner;
    bool active = false, spinning = false;
    double startMs = 0.0;
    // Watched only while it spins: most rings (every pill button has one) never do.
    std::optional<ui::VisibilityWatch> ownerShown;
};

} // namespace tramelo::widgets
