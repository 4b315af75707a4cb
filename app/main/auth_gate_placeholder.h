#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// Stands in for the authentication gate, the root application's home, until
// the sign-in screens are built: the page background and the product name.
class AuthGatePlaceholder final : public juce::Component
{
public:
    AuthGatePlaceholder();
    void paint(juce::Graphics& g) override;
};

} // namespace tramelo
