#include "app/widgets/kit_progress_bar.h"

#include "app/ui/animation_clock.h"
#include "app/ui/curves.h"
#include "app/ui/media_settings.h"

#include <cmath>

namespace tramelo::widgets
{
namespace
{
// Symmetric: the segment speeds up from the left edge and slows into the right one.
constexpr ui::Curve glide { 0.65f, 0.0f, 0.35f, 1.0f };
} // namespace

KitProgressBar::KitProgressBar(juce::Component& ownerToRepaint) : owner(ownerToRepaint)
{
    fade.onValue = [this](float) { owner.repaint(); };
}

void KitProgressBar::setActive(bool shouldBeActive)
{
    if (shouldBeActive == active)
        return;
    active = shouldBeActive;
    fade.animateTo(active ? 1.0f : 0.0f, fadeMs);
    if (active && ! ui::MediaSettings::animationsDisabled() && ! isTimerRunning())
    {
        startMs = ui::AnimationClock::nowMs();
        startTimerHz(60);
    }
    owner.repaint();
}

KitProgressBar::Segment KitProgressBar::segmentAt(double elapsedMs) noexcept
{
    const auto runs = juce::jmax(0.0, elapsedMs) / sweepMs;
    const auto t = glide.transform(static_cast<float>(runs - std::floor(runs)));
    // The head enters at the left edge and the tail leaves at the right one.
    const auto head = t * (1.0f + segmentLength);
    return { juce::jlimit(0.0f, 1.0f, head - segmentLength), juce::jlimit(0.0f, 1.0f, head) };
}

KitProgressBar::Segment KitProgressBar::currentSegment() const
{
    if (! isTimerRunning())
        return {};
    return segmentAt(ui::AnimationClock::nowMs() - startMs);
}

void KitProgressBar::timerCallback()
{
    // Faded out: nothing is drawn any more, so nothing needs a frame.
    if (! active && ! fade.isAnimating())
        stopTimer();
    owner.repaint();
}

void KitProgressBar::paint(juce::Graphics& g, juce::Rectangle<float> track, juce::Colour colour) const
{
    const auto alpha = opacity();
    if (alpha <= 0.0f)
        return;
    const auto radius = track.getHeight() / 2.0f;
    g.setColour(colour.withMultipliedAlpha(0.25f * alpha));
    g.fillRoundedRectangle(track, radius);
    const auto segment = currentSegment();
    if (segment.end <= segment.start)
        return;
    g.setColour(colour.withMultipliedAlpha(alpha));
    g.fillRoundedRectangle(track.withX(track.getX() + track.getWidth() * segment.start).withWidth(track.getWidth() * (segment.end - segment.start)),
                           radius);
}

} // namespace tramelo::widgets
