/*
 * Defines the palette and maps it onto JUCE's colour ids, once through the base class's colour
 * scheme and then through single overrides. Text drawn with this look asks the application's
 * typefaces first and JUCE's own lookup second.
 */
#include "app/main/tramelo_theme.h"

#include "app/ui/typeface_setup.h"

namespace tramelo
{

// Written as alpha, red, green, blue: 0xff0c1a32 is fully opaque with red 0x0c, green 0x1a and
// blue 0x32.
const juce::Colour TrameloTheme::pageBackground { 0xff0c1a32 };
const juce::Colour TrameloTheme::surface { 0xff13233d };
const juce::Colour TrameloTheme::raisedButton { 0xff676767 };
const juce::Colour TrameloTheme::textButton { 0xffb9d4ff };

TrameloTheme::TrameloTheme()
    : juce::LookAndFeel_V4(juce::LookAndFeel_V4::ColourScheme(pageBackground, pageBackground, surface, juce::Colours::white.withAlpha(0.12f),
                                                              juce::Colours::white, raisedButton, juce::Colours::white, surface, juce::Colours::white))
{
    // These follow the base constructor, which has already filled the ids from the scheme, so the
    // values set here win.
    setColour(juce::ResizableWindow::backgroundColourId, pageBackground);
    setColour(juce::TextButton::buttonColourId, raisedButton);
    setColour(juce::TextButton::textColourOffId, juce::Colours::white);
    setColour(juce::HyperlinkButton::textColourId, textButton);
    setColour(juce::Slider::thumbColourId, juce::Colours::white);
    setColour(juce::Slider::trackColourId, juce::Colours::white);
    setColour(juce::Slider::backgroundColourId, juce::Colours::white.withAlpha(0.24f));
    setColour(juce::PopupMenu::backgroundColourId, surface);
    setColour(juce::PopupMenu::textColourId, juce::Colours::white);
    setColour(juce::AlertWindow::backgroundColourId, surface);
    setColour(juce::AlertWindow::textColourId, juce::Colours::white.withAlpha(0.7f));
}

juce::Typeface::Ptr TrameloTheme::getTypefaceForFont(const juce::Font& font)
{
    // A null result means no typeface of ours fits the font.
    if (auto typeface = ui::TypefaceSetup::getTypefaceForFont(font))
        return typeface;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

} // namespace tramelo
