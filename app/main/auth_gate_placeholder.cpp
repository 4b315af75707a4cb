#include "app/main/auth_gate_placeholder.h"

#include "app/main/tramelo_theme.h"

namespace tramelo
{

AuthGatePlaceholder::AuthGatePlaceholder()
{
    setOpaque(true);
}

void AuthGatePlaceholder::paint(juce::Graphics& g)
{
    g.fillAll(TrameloTheme::pageBackground);
    g.setColour(juce::Colours::white);
    g.setFont(juce::Font(28.0f, juce::Font::bold));
    // The product name is the same in every language.
    g.drawText("Tramelo", getLocalBounds(), juce::Justification::centred, false);
}

} // namespace tramelo
