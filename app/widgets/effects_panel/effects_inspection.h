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

    EffectsInspection(std::function<void()> onBack, std::function<void(std::int64_t)> onOpen);
    ~EffectsInspection() override;

    void show(Model model);
    // A parameter page is shown (the chosen slot lies within the names).
    bool showsPage() const noexcept;
    // The captions and values as shown, or the names of the list.
    std::vector<juce::String> shownLines() const;

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    juce::Rectangle<float> rowBounds(std::size_t i) const;
    float headerBottom() const;

    std::function<void()> onBack;
    std::function<void(std::int64_t)> onOpen;
    Model model;
    std::unique_ptr<FxParamsHeader> header;
    KitProgressRing ring { *this };
};

// A parameter map's caption ("name", else "id") and value, as text.
juce::String inspectionCaption(const ParameterDescription& parameter);
juce::String inspectionValue(const ParameterDescription& parameter);

} // namespace tramelo::widgets
