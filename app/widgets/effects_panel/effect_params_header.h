#pragma once

#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/effect_info.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tramelo::widgets
{

// The top of every parameter page: Back, the translated effect name and
// either Reset or a trailing view (the information button). Narrow below
// 280 px, or when the user's text scale makes 12 px text larger than 16:
// Reset then stands right-aligned on a line of its own.
class FxParamsHeader : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float narrowBelow = 280.0f, padding = 8.0f, gap = 8.0f;

    FxParamsHeader(std::function<void()> onBack, const std::string& effectName, std::function<void()> onReset,
                   std::unique_ptr<juce::Component> trailing);

    static bool isNarrow(float width, float textScale) noexcept;

    EditorPanelAction& getBack() noexcept { return *back; }
    juce::Component& getTitle() noexcept { return *title; }
    EditorPanelAction* getReset() noexcept { return reset.get(); }
    juce::Component* getTrailing() noexcept { return trailing.get(); }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The text the title shows at a width: the whole name when it takes at
    // most two lines, else as much as fits two lines followed by an ellipsis.
    juce::String titleTextAt(float titleWidth) const;

private:
    bool narrowAt(float width) const noexcept;
    float rowHeight(float width) const;
    // What the first row leaves to the title beside Back and the trailing view or an inline Reset.
    float titleWidth(float width) const;

    // The last fit, kept: the page asks for the height at every update.
    struct TitleFit
    {
        float width = -1.0f;
        juce::String text;
        float height = 0.0f;
    };
    const TitleFit& fitAt(float titleWidth) const;

    std::unique_ptr<EditorPanelAction> back;
    juce::String fullTitle;
    mutable TitleFit fit;
    std::unique_ptr<ui::KitText> title;
    std::unique_ptr<EditorPanelAction> reset;
    std::unique_ptr<juce::Component> trailing;
};

std::unique_ptr<FxParamsHeader> buildFxParamsHeader(std::function<void()> onBack, const std::string& effectName,
                                                    std::function<void()> onReset = nullptr,
                                                    std::unique_ptr<juce::Component> trailing = nullptr);

// The 34 x 34 information button; its copy is fitted to the parameters once,
// when it is built.
std::unique_ptr<EditorParameterAction> buildEffectInfoButton(const std::string& effectName,
                                                             const std::vector<ParameterDescription>& descriptions);

// The help dialog of the copy: the summary, "Parameters" and one bullet per
// line, every text translated (a generic line keeps its name). Returns at once.
void showEffectInfoDialog(const juce::Component& context, const EffectInfoCopy& copy, const std::string& effectName);

} // namespace tramelo::widgets
