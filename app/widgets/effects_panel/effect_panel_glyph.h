#pragma once

#include "app/ui/preferred_height.h"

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

class EffectPanelGlyphView : public juce::Component, public ui::PreferredWidth, public ui::PreferredHeight
{
public:
    EffectPanelGlyphView(EffectPanelGlyph glyph, float size, juce::Colour colour);

    EffectPanelGlyph getGlyph() const noexcept { return glyph; }
    float getSize() const noexcept { return size; }
    float getPreferredWidth() const override { return size; }
    float getPreferredHeight(float) const override { return size; }
    void paint(juce::Graphics& g) override;

private:
    EffectPanelGlyph glyph;
    float size;
    juce::Colour colour;
};

} // namespace tramelo::widgets
