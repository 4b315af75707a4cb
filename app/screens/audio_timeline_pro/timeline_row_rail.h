#pragma once

// The row rail over the left edge of the header column: the rows' scrollbar
// and the control of their height. A drag inside the thumb scrolls; a drag
// of the thumb's top or bottom edge, or the accessible slider's increase and
// decrease, sets the rows' height scale (a shorter thumb, taller rows). It
// takes every press inside its box and hands its drags to the timeline's state.

#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/widgets/editor_left_panel_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo
{

class AudioCanvasTimelineState;

class TimelineRowRail : public juce::Component
{
public:
    static constexpr float width = 31.0f;

    explicit TimelineRowRail(AudioCanvasTimelineState& state);
    ~TimelineRowRail() override;

    // At each build: the rail for the timeline height h.
    void update(const TimelineRailGeometry& rail, double height, bool dragging);
    // Made by the first update.
    const widgets::EditorLeftPanelScrollbar* scrollbar() const noexcept { return bar.get(); }

    // The accessible value for a scale, "62%".."150%", stepped by -1, 0 or +1.
    static juce::String accessibleValueText(double scale, int step);

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class Value;

    AudioCanvasTimelineState& state;
    std::unique_ptr<widgets::EditorLeftPanelScrollbar> bar;
    widgets::EditorLeftPanelScrollbar::Options shown;
    double timelineHeight = 0.0;
    bool dragStarted = false;
};

} // namespace tramelo
