#pragma once

// The timeline's horizontal scrollbar as the editor draws it over the bottom
// of the timeline: a track, the thumb and a grip dot at each end of the
// thumb. It only draws; the editor's overlay turns pointer gestures into the
// controller's scrollbar operations.

#include "app/ui/animation_controller.h"
#include "app/widgets/editor_left_panel_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class EditorTimelineScrollbar : public juce::Component
{
public:
    struct Options
    {
        double thumbLeft = 0.0, thumbWidth = 0.0, trackLeftInset = 0.0, trackRightInset = 0.0, laneHeight = 22.0;
        bool active = false; // the published dragging
        bool operator==(const Options&) const = default;
    };
    static constexpr int changeMs = 110;
    static constexpr float barHeight = 10.0f;

    explicit EditorTimelineScrollbar(Options options);
    ~EditorTimelineScrollbar() override;
    // Position, width and colour move to the new values over 110 ms, or at
    // once when the platform asks for no animations.
    void update(Options options);

    static juce::Colour trackColour() noexcept;
    static juce::Colour thumbColour(bool active) noexcept;
    juce::Colour currentThumbColour() const noexcept;
    juce::Rectangle<float> currentThumbBounds() const noexcept;
    const Options& options() const noexcept { return shown; }

    void resized() override;

private:
    class Bar;
    float barTop() const noexcept;
    void place();

    Options shown, from;
    ui::AnimationController change;
    std::unique_ptr<Bar> track, thumb;
    widgets::EditorHorizontalScrollbarHandle start, end;
};

} // namespace tramelo
