#pragma once

// The chain tile of a slot whose plug-in is missing on this computer: its
// name, "Unavailable", the missing-plug-in icon and a delete action behind
// a confirmation. Without a remove callback the delete button is disabled.

#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace tramelo::widgets
{

class EditorGlassButton;
class FxGlyphView;

class UnavailableEffectTile : public juce::Component
{
public:
    // The row strip's slot: 116 wide with 16 px free at its right.
    static constexpr int deviceWidth = 100, deviceHeight = 120;

    // Asked before a removal; true to remove. The label is the dialog's content.
    using Confirm = std::function<async::Task<bool>(const juce::String& label)>;

    UnavailableEffectTile(juce::String label, std::function<async::Task<>()> onRemove, bool deviceLayout, Confirm confirm);
    ~UnavailableEffectTile() override;

    const juce::String& getLabel() const noexcept { return label; }
    bool canDelete() const noexcept;
    EditorGlassButton& deleteButton() noexcept { return *remove; }
    // The label's lines as laid out: at most 2 in the list, 4 in the device layout.
    int maximumLabelLines() const noexcept { return deviceLayout ? 4 : 2; }

    async::Task<> confirmRemove();

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::String label;
    std::function<async::Task<>()> onRemove;
    bool deviceLayout;
    Confirm confirm;
    std::unique_ptr<EditorGlassButton> remove;
    std::unique_ptr<FxGlyphView> missingIcon;
    juce::Rectangle<float> textArea;
};

} // namespace tramelo::widgets
