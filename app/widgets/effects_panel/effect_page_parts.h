#pragma once

// What another effect brings to the parameter page without the page knowing
// it: a live visual card, registered by its visual kind, or a whole layout
// that replaces the editor list, registered by the effect's name. The page
// keeps each part it made and hands it every new page state through show(),
// so a part decides itself what to repaint; it is made again only when the
// effect, its index or the kind changes.
//
// Message thread only. Parts keep no edit state of their own: edits go
// through the page's hooks, and values come back with the next show().

#include "app/ui/preferred_height.h"
#include "app/widgets/effects_panel/effect_param_page_rules.h"
#include "embedding/async/task.h"
#include "embedding/encodable_value.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::widgets
{

class RowEffectsPanelState;

// What the page shows now; valid during the call that receives it.
struct EffectPageContext
{
    std::string effectName;
    std::int64_t effectIndex = 0;
    const std::vector<ParameterDescription>* params = nullptr;
    // The panel whose visual frames the cards read; null in view tests.
    const RowEffectsPanelState* panel = nullptr;
    double tempoBpm = 120.0;
    // "row:<r>" or "master".
    std::string haloScope;

    const std::vector<ParameterDescription>& parameters() const;
    // A parameter's number by exact name, else the fallback.
    double number(std::string_view name, double fallback) const;
    // A parameter's value as text by exact name, else the fallback.
    std::string text(std::string_view name, std::string_view fallback) const;
};

// How a part edits a parameter, by its name: the edit protocol of the page
// (write locally and rebuild, send live, commit once per gesture).
struct EffectPageEditHooks
{
    std::function<void(const std::string& name, const embedding::EncodableValue& value)> localChange;
    std::function<void(const std::string& name, const embedding::EncodableValue& value)> send;
    std::function<void(const std::string& name, const embedding::EncodableValue& oldValue, const embedding::EncodableValue& newValue)> commit;
    std::function<std::optional<double>()> readSliderDragStart, readFaderDragStart;
    std::function<void(std::optional<double>)> writeSliderDragStart, writeFaderDragStart;
    // The EQ Parametric tab (0 "Gain", 1 "Frequency", 2 "Q"), kept by the panel.
    std::function<int()> eqParametricTabIndex;
    std::function<void(int)> setEqParametricTabIndex;
    // The control of a parameter given its automation menu and halos.
    std::function<std::unique_ptr<juce::Component>(std::unique_ptr<juce::Component> control, const ParameterDescription&)> wrapAutomatable;
    // Runs the body so that the commits it makes become one undo step with
    // the description (a layout's Reset).
    std::function<async::Task<>(std::string description, std::function<async::Task<>()> body)> asOneUndoStep;
};

class EffectPageVisual : public juce::Component, public ui::PreferredHeight
{
public:
    // Every page update; repaint only when what is drawn changed.
    virtual void show(const EffectPageContext& context) = 0;
};

class EffectPageLayout : public juce::Component, public ui::PreferredHeight
{
public:
    // Every page update. Children whose values are unchanged stay as they are.
    virtual void show(const EffectPageContext& context, const EffectPageEditHooks& hooks) = 0;
    // Its header's Reset, when it has one: the header shows Reset instead of the information button.
    virtual bool hasReset() const { return false; }
    // What that Reset does.
    virtual void reset() {}
};

class EffectPagePartRegistry
{
public:
    using VisualFactory = std::function<std::unique_ptr<EffectPageVisual>(const EffectPageContext&)>;
    using LayoutFactory = std::function<std::unique_ptr<EffectPageLayout>(const EffectPageContext&)>;

    // A later registration of the same kind or name replaces the earlier.
    void registerVisual(EffectPageVisualKind kind, VisualFactory factory);
    void registerLayout(std::string effectName, LayoutFactory factory);

    const VisualFactory* visual(EffectPageVisualKind kind) const;
    const LayoutFactory* layout(const std::string& effectName) const;

    // The program's parts, filled once by registerBuiltInEffectPageParts.
    static EffectPagePartRegistry& builtIn();

private:
    std::map<EffectPageVisualKind, VisualFactory> visuals;
    std::map<std::string, LayoutFactory> layouts;
};

// Every card and layout the program has; each part's owner adds its line here.
void registerBuiltInEffectPageParts(EffectPagePartRegistry& registry);

} // namespace tramelo::widgets
