/*
 * Each animation value from 0 to 1 moves the view to the share of startY still left, while setY
 * remembers the last position written, so a view found anywhere else ends the move.
 */
#include "app/ui/scroll_to_top_motion.h"

#include "app/ui/animation_clock.h"

namespace tramelo::ui
{

ScrollToTopMotion::ScrollToTopMotion(juce::Viewport& viewportToMove) : viewport(viewportToMove)
{
    motion.onValue = [this](float progress) {
        if (! running)
            return;
        viewMoved();
        if (! running)
            return;
        // With startY 400, progress 0.25 gives 300. setY is written before the view moves, so a
        // viewMoved call during the move finds them equal.
        setY = juce::roundToInt(static_cast<float>(startY) * (1.0f - progress));
        viewport.setViewPosition(viewport.getViewPositionX(), setY);
    };
    motion.onDone = [this] { running = false; };
}

void ScrollToTopMotion::start()
{
    resume({ viewport.getViewPositionY(), AnimationClock::nowMs() });
}

std::optional<ScrollToTopMotion::Progress> ScrollToTopMotion::progress() const
{
    if (! running)
        return std::nullopt;
    return Progress { startY, startedAtMs };
}

void ScrollToTopMotion::resume(Progress moveUnderWay)
{
    running = false;
    motion.setValue(0.0f);
    startY = moveUnderWay.startY;
    startedAtMs = moveUnderWay.startedAtMs;
    // Starting from the present position keeps the first onValue from taking it for a user's
    // scroll.
    setY = viewport.getViewPositionY();
    running = true;
    motion.animateTo(1.0f, durationMs, Curves::easeOutCubic, startedAtMs);
}

void ScrollToTopMotion::viewMoved()
{
    if (running && viewport.getViewPositionY() != setY)
    {
        running = false;
        motion.setValue(0.0f);
    }
}

} // namespace tramelo::ui
