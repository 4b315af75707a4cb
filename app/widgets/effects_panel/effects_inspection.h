#pragma once

// What an effects panel shows instead of its chain while the project may not
// be changed: the chain's effects as a list, and for a chosen one its
// parameter values as the engine reports them, under a page header with Back.

#include "app/widgets/effects_panel/effect_parameter_helpers.h"
#include "app/ui/kit_text.h"
#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class FxParamsHeader;

class EffectsInspection : public juce::Component, public ui::PreferredHeight
{
public:
    struct Model
    {
        std::vector<std::string> names;
        bool loading = false;
        std::vector<ParameterDescription> params;
        std::optional<std::int64_t> chosen;
    };

    // Both required: the page's Back and a tap on a row of the list.
    EffectsInspection(std::function<void()> onBack, std::function<void(std::int64_t)> onOpen);
    ~EffectsInspection() override;

    void show(Model model);
    // A parameter page is shown (the chosen slot lies within the names).
    bool showsPage() const noexcept;
    // The captions and values as shown, or the names of the list.
    std::vector<juce::String> shownLines() const;

    float getPreferredHeight(float width) const override;
    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    // The scroll view around the column, which may be taller than the room given.
    juce::Viewport& scroller() noexcept { return viewport; }

private:
    class Column;

    juce::Rectangle<float> rowBounds(std::size_t i, float width) const;
    float headerBottom(float width) const;
    void paintColumn(juce::Graphics& g, float width, juce::Rectangle<int> bounds);
    void pressColumn(const juce::MouseEvent& e, float width);
    void layoutColumn();

    std::function<void()> onBack;
    std::function<void(std::int64_t)> onOpen;
    Model model;
    juce::Viewport viewport;
    std::unique_ptr<Column> column;
    std::unique_ptr<FxParamsHeader> header;
    std::unique_ptr<KitProgressRing> ring;
};

// A parameter map's caption ("name", else "id") and value, as text.
juce::String inspectionCaption(const ParameterDescription& parameter);
juce::String inspectionValue(const ParameterDescription& parameter);

} // namespace tramelo::widgets
