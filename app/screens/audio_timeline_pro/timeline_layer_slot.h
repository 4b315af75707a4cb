#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// A layer of the timeline whose content a later view fills: named, never hit
// itself (only what is placed inside it), and it counts its paints so that
// what a playhead tick repaints can be checked.
class TimelineLayerSlot : public juce::Component
{
public:
    explicit TimelineLayerSlot(const juce::String& id)
    {
        setComponentID(id);
        setInterceptsMouseClicks(false, true);
        setOpaque(false);
    }

    void paint(juce::Graphics&) override { ++paints; }
    int paintCount() const noexcept { return paints; }

private:
    int paints = 0;
};

} // namespace tramelo
