/*
 * Builds one button per chain preset, lines the buttons up in a row inside a viewport and fades
 * out the viewport's right end. The buttons are made once, in the constructor; resized() only
 * places them and sizes the row, which sets how far the viewport can scroll. The mask and
 * fadeOpacityAt() read the same gradient, so the reported opacity follows the painted one.
 */
#include "app/widgets/effects_panel/effect_preset_strip.h"

#include "app/ui/tr.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_chain_keys.h"
#include "app/widgets/effects_panel/effect_chain_presets.h"

namespace tramelo::widgets
{
namespace
{
// Opaque at 0 %, 82 % and 93 % of the width, transparent at its end.
juce::ColourGradient fadeGradient(float width)
{
    juce::ColourGradient g(juce::Colours::white, 0.0f, 0.0f, juce::Colours::white.withAlpha(0.0f), width, 0.0f, false);
    g.addColour(0.82, juce::Colours::white);
    g.addColour(0.93, juce::Colours::white);
    return g;
}
} // namespace

// The row drawn through an opacity mask: every pixel keeps the share of its
// alpha that the gradient has at its column.
class EffectPresetStrip::FadeMask : public juce::ImageEffectFilter
{
public:
    void applyEffect(juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        // The gradient spans the image's own pixel width, so the scale argument isn't needed. In
        // an image 100 wide, column 96 keeps about 57 % of its alpha: (1 - 0.96) / 0.07.
        const auto width = image.getWidth();
        if (width > 0)
        {
            const auto gradient = fadeGradient(static_cast<float>(width));
            juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readWrite);
            for (int x = 0; x < width; ++x)
            {
                const auto opacity = gradient.getColourAtPosition(static_cast<double>(x) / width).getFloatAlpha();
                if (opacity >= 1.0f)
                    continue;
                for (int y = 0; y < image.getHeight(); ++y)
                    pixels.setPixelColour(x, y, pixels.getPixelColour(x, y).withMultipliedAlpha(opacity));
            }
        }
        g.setOpacity(alpha);
        g.drawImageAt(image, 0, 0);
    }
};

float EffectPresetStrip::fadeOpacityAt(float proportion) noexcept
{
    return fadeGradient(1.0f).getColourAtPosition(juce::jlimit(0.0, 1.0, static_cast<double>(proportion))).getFloatAlpha();
}

EffectPresetStrip::EffectPresetStrip(std::string keyPrefix, std::function<void(const std::string&)> onPreset) : fade(std::make_unique<FadeMask>())
{
    setComponentID(juce::String(keyPrefix) + "strip");
    for (const auto& preset : effectChainPresets())
    {
        const auto label = ui::tr(juce::String::fromUTF8(preset.name.c_str()));
        EditorPanelAction::Options o;
        o.label = label;
        o.showTooltip = true;
        o.height = static_cast<float>(chipHeight);
        o.radius = 10.0f;
        // A tap hands over the untranslated preset name, not the label. Callback and name are
        // captured by copy because the tap comes long after this loop.
        o.onTap = [onPreset, name = preset.name] { onPreset(name); };
        auto chip = std::make_unique<EditorPanelAction>(label, o);
        chip->setComponentID(juce::String(keyPrefix) + juce::String(testKeySlug(preset.name)));
        row.addAndMakeVisible(*chip);
        chipViews.push_back(std::move(chip));
    }
    // The row is a member, so the viewport must not delete it.
    viewport.setViewedComponent(&row, false);
    // Scrolls by wheel and trackpad; no bar over the chips.
    viewport.setScrollBarsShown(false, false, false, true);
    // Set on the viewport, not on the row, so the fade stays at the right edge while the chips
    // scroll beneath it.
    viewport.setComponentEffect(fade.get());
    addAndMakeVisible(viewport);
}

// The viewport keeps a plain pointer to the mask, and the mask, declared last, is destroyed first.
EffectPresetStrip::~EffectPresetStrip() { viewport.setComponentEffect(nullptr); }

void EffectPresetStrip::resized()
{
    const auto b = getLocalBounds();
    viewport.setBounds(b);
    int x = 0;
    const auto h = b.getHeight();
    for (auto& chip : chipViews)
    {
        // The panel button is as wide as its content; the chip adds room at its rounded ends.
        const auto w = juce::roundToInt(chip->getPreferredWidth()) + 2 * chipPadding;
        chip->setBounds(x, (h - chipHeight) / 2, w, chipHeight);
        x += w + chipGap;
    }
    // x carries one gap too many after the last chip. Chips 64 and 84 wide leave x at 164, so the
    // row becomes 164 - 8 + 48 = 204 wide.
    row.setSize(x - chipGap + trailingSpace, h);
}

} // namespace tramelo::widgets
