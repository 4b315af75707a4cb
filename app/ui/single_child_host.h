#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Holds one child, not owned, at its full size. The host itself takes no
// press: only its child is hit; subclasses refine hitTest.
class SingleChildHost : public juce::Component
{
public:
    SingleChildHost() { setInterceptsMouseClicks(false, true); }

    // Replaces the child; nullptr leaves the host empty.
    void setContent(juce::Component* content);

    void resized() override;

private:
    juce::Component* content = nullptr;
};

} // namespace tramelo::ui
