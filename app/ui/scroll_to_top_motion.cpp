#include "app/ui/scroll_to_top_motion.h"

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
        setY = juce::roundToInt(static_cast<float>(startY) * (1.0f - progress));
        viewport.setViewPosition(viewport.getViewPositionX(), setY);
    };
    motion.onDone = [this] { running = false; };
}

void ScrollToTopMotion::start()
{
    running = false;
    motion.setValue(0.0f);
    startY = setY = viewport.getViewPositionY();
    running = true;
    motion.animateTo(1.0f, durationMs, Curves::easeOutCubic);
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
