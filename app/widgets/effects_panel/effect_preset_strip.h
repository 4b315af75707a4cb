#pragma once

// The preset strip at the top of an effect chain panel: one chip per preset
// in a horizontally scrolling row whose right edge fades out; the panel
// places its chain menu button at the strip's right. A chip is never shown as
// selected: nothing records which preset was loaded.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class EditorPanelAction;

class EffectPresetStrip : public juce::Component
{
public:
    // chipPadding: room on each side of a chip's label.
    static constexpr int chipHeight = 28, chipGap = 8, chipPadding = 12;
    // Scrolled content ends with this much room, so the last chip can be scrolled clear of the fade.
    static constexpr int trailingSpace = 48;

    // keyPrefix: the chips are keyed keyPrefix and the preset's slug.
    EffectPresetStrip(std::string keyPrefix, std::function<void(const std::string& presetName)> onPreset);
    ~EffectPresetStrip() override;

    juce::Viewport& scroller() noexcept { return viewport; }
    // The chips in preset order.
    const std::vector<std::unique_ptr<EditorPanelAction>>& chips() const noexcept { return chipViews; }
    // The opacity of the fade at a point of the row's width (0 to 1 from left to right).
    static float fadeOpacityAt(float proportion) noexcept;

    void resized() override;

private:
    class FadeMask;

    juce::Viewport viewport;
    juce::Component row;
    std::vector<std::unique_ptr<EditorPanelAction>> chipViews;
    std::unique_ptr<FadeMask> fade;
};

} // namespace tramelo::widgets
