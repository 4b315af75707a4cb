#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The background of the projects page: near black with the home image
// along the bottom at full width.
class TrameloFigmaHomeBackground : public juce::Component
{
public:
    TrameloFigmaHomeBackground() { setInterceptsMouseClicks(false, false); }
    void paint(juce::Graphics& g) override;
};

} // namespace tramelo::widgets
