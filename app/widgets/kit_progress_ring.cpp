/*
 * Draws an arc whose shape is worked out from the clock at paint time, so the timer only asks the
 * owner to repaint. While it spins, a visibility watch starts and stops that timer through
 * followOwnerShowing. Time goes on counting while the owner is hidden, so the arc reappears where
 * an unbroken spin would be.
 */
#include "app/widgets/kit_progress_ring.h"

#include "app/ui/animation_clock.h"
#include "app/ui/curves.h"
#include "app/ui/media_settings.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
// Material's fast-out-slow-in, which the head and the tail both follow.
constexpr ui::Curve chase { 0.4f, 0.0f, 0.2f, 1.0f };
// The lower limit keeps a dot visible when the tail catches up with the head.
constexpr float maxSweep = 0.75f, minSweep = 0.02f;
} // namespace

void KitProgressRing::setActive(bool shouldBeActive)
{
    active = shouldBeActive;
    const bool spin = active && ! ui::MediaSettings::animationsDisabled();
    // Turning on a ring that spins already keeps startMs, so the arc does not jump back.
    if (spin && ! spinning)
    {
        startMs = ui::AnimationClock::nowMs();
        ownerShown.emplace(owner, [this] { followOwnerShowing(); });
    }
    else if (! spin)
    {
        ownerShown.reset();
    }
    // Set before the call below, which reads it to decide on the timer.
    spinning = spin;
    followOwnerShowing();
    owner.repaint();
}

void KitProgressRing::followOwnerShowing()
{
    if (spinning && owner.isShowing())
    {
        if (! isTimerRunning())
            startTimerHz(60);
    }
    else
    {
        stopTimer();
    }
}

// Half a cycle in (666.5 ms) the head is done and the tail has yet to move: sweep 0.75, start
// about 0.3. At 1333 ms the rotation of 0.6 plus 0.75 gives start 0.35, with the minimum sweep.
KitProgressRing::Arc KitProgressRing::arcAt(double elapsedMs) noexcept
{
    const auto cycles = juce::jmax(0.0, elapsedMs) / cycleMs;
    const auto cycle = std::floor(cycles);
    const auto t = static_cast<float>(cycles - cycle);
    const auto head = chase.transform(juce::jlimit(0.0f, 1.0f, t * 2.0f));
    const auto tail = chase.transform(juce::jlimit(0.0f, 1.0f, t * 2.0f - 1.0f));
    // Each cycle starts where the last one's tail stopped, so the arc never jumps.
    const auto turns = static_cast<float>(elapsedMs / rotationMs) + maxSweep * (static_cast<float>(cycle) + tail);
    Arc arc;
    arc.start = turns - std::floor(turns);
    arc.sweep = juce::jmax(minSweep, maxSweep * (head - tail));
    return arc;
}

KitProgressRing::Arc KitProgressRing::currentArc() const
{
    if (! spinning)
        return {};
    return arcAt(ui::AnimationClock::nowMs() - startMs);
}

void KitProgressRing::paint(juce::Graphics& g, juce::Point<float> centre, float diameter, float strokeWidth, juce::Colour colour) const
{
    const auto arc = currentArc();
    // The stroke straddles the path, so half its width comes off for the outer edge to meet the
    // diameter.
    const auto radius = (diameter - strokeWidth) * 0.5f;
    const auto from = arc.start * juce::MathConstants<float>::twoPi;
    juce::Path path;
    path.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, from, from + arc.sweep * juce::MathConstants<float>::twoPi, true);
    g.setColour(colour);
    g.strokePath(path, juce::PathStrokeType(strokeWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tramelo::widgets
