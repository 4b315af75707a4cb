#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::testing
{

// A dark backdrop with the view centred on it, as the editor shows glass.
class GoldenBackdrop : public juce::Component
{
public:
    explicit GoldenBackdrop(juce::Component& v) : view(v) { addAndMakeVisible(view); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colour(0xFF14161A)); }
    void resized() override { view.setBounds(view.getBounds().withCentre(getLocalBounds().getCentre())); }

private:
    juce::Component& view;
};

} // namespace tramelo::testing
