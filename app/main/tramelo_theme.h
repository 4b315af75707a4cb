#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// The application's dark theme: page background #0C1A32, dialogs and menus
// #13233D, raised buttons #676767, text buttons #B9D4FF, white sliders; text
// in the application's typeface, which draws Korean and Japanese too.
class TrameloTheme final : public juce::LookAndFeel_V4
{
public:
    static const juce::Colour pageBackground;
    static const juce::Colour surface;
    static const juce::Colour raisedButton;
    static const juce::Colour textButton;

    TrameloTheme();

    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;
};

} // namespace tramelo
