#pragma once

// The rubber band drawn over the rows while a selection box is dragged:
// translucent blue with a lighter 1.2 px border and corners of 4 px. It
// never takes the pointer, so the gesture below it keeps every event.

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

class TimelineClipGestures;

class TimelineSelectionBoxOverlay : public juce::Component
{
public:
    static constexpr float cornerRadius = 4.0f;
    static constexpr float borderWidth = 1.2f;

    TimelineSelectionBoxOverlay();

    // Placed in the rows' content from the gestures' selection box; hidden without one.
    void build(const TimelineClipGestures& gestures);

    void paint(juce::Graphics& g) override;

private:
    juce::Rectangle<float> exact;
};

} // namespace tramelo
