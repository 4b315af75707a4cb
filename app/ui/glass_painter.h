#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// The kit's colours.
namespace KitColours
{
inline const juce::Colour offWhite { 0xFFF4F4F4 };
inline juce::Colour offWhiteAt(float alpha) { return offWhite.withAlpha(alpha); }
} // namespace KitColours

// The fixed glass presets; each names its default tint.
enum class GlassPreset
{
    card,
    shell,
    rail,
    railSelected,
    railPrimary,
    // The editor chrome's one glass: callers vary only the tint.
    editor
};

juce::Colour defaultTint(GlassPreset preset) noexcept;

// Our glass: a tinted translucent rounded surface with a faint top sheen, a
// hairline rim and an optional soft shadow. It is the flat, cheapest glass
// quality, drawn the same everywhere so all surfaces match.
struct GlassStyle
{
    GlassPreset preset = GlassPreset::card;
    juce::Colour tint = defaultTint(GlassPreset::card);
    float radius = 24.0f;
    juce::Colour border = juce::Colours::transparentBlack; // an extra border, as the glass panel has
    float borderWidth = 1.0f;
    // Filled beneath the glass, in its shape (popups darken what they cover).
    juce::Colour backing = juce::Colours::transparentBlack;

    // The editor glass in the tint; every editor surface and button uses it.
    static GlassStyle editor(juce::Colour tint, float radius) noexcept
    {
        GlassStyle s;
        s.preset = GlassPreset::editor;
        s.tint = tint;
        s.radius = radius;
        return s;
    }
};

class GlassPainter
{
public:
    static void paint(juce::Graphics& g, juce::Rectangle<float> bounds, const GlassStyle& style);
    // A soft shadow around a rounded rectangle.
    static void paintShadow(juce::Graphics& g, juce::Rectangle<float> bounds, float radius, juce::Colour colour,
                            float blur, float spread = 0.0f, juce::Point<float> offset = {});
    // What paintShadow blurs: the rectangle grown by the spread and moved by the offset.
    static juce::Path shadowShape(juce::Rectangle<float> bounds, float radius, float spread, juce::Point<float> offset);
};

} // namespace tramelo::ui
