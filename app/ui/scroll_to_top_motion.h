#pragma once

#include "app/ui/animation_controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo::ui
{

// Moves a viewport back to its top along an ease-out curve, as a reselected
// tab does. A scroll by the user meanwhile (the view anywhere but where the
// move last put it) ends the move; with reduced motion it jumps.
class ScrollToTopMotion
{
public:
    static constexpr int durationMs = 280;

    explicit ScrollToTopMotion(juce::Viewport& viewportToMove);

    // Starts again from where the view is now.
    void start();

    // A move under way, for the viewport built anew in this one's place to go on with.
    struct Progress
    {
        int startY = 0;
        double startedAtMs = 0.0;
    };
    std::optional<Progress> progress() const;
    // Goes on with that move from where the view is now, on the move's own time.
    void resume(Progress moveUnderWay);
    // The view moved: unless the move put it there, the user takes it over.
    void viewMoved();
    bool isRunning() const noexcept { return running; }

private:
    juce::Viewport& viewport;
    AnimationController motion;
    bool running = false;
    int startY = 0, setY = 0;
    double startedAtMs = 0.0;
};

} // namespace tramelo::ui
