#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The brand block of the sign-in pages, centred: the brand mark (100 x 63)
// and a gap of 26 when shown, "Welcome to", 4, the word mark (162 x 23), 8,
// "Fast, AI-assisted music production". Its texts are translated here.
class TrameloBrandLockup final : public juce::Component, public ui::PreferredHeight
{
public:
    explicit TrameloBrandLockup(bool showMark);

    bool showsMark() const noexcept { return showMark; }
    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;

private:
    bool showMark;
};

} // namespace tramelo::widgets
