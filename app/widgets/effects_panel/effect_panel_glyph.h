#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The small line glyphs of the parameter page's controls that the chrome's
// icon set lacks, drawn on a 24-unit grid.
enum class EffectPanelGlyph
{
    minus,
    plus,
    check,
    dropDown,
    back,
    restart
};

class EffectPanelGlyphView : public juce::Component
{
public:
    EffectPanelGlyphView(EffectPanelGlyph glyph, float size, juce::Colour colour);

    EffectPanelGlyph getGlyph() const noexcept { return glyph; }
    float getSize() const noexcept { return size; }
    void paint(juce::Graphics& g) override;

private:
    EffectPanelGlyph glyph;
    float size;
    juce::Colour colour;
};

} // namespace tramelo::widgets
