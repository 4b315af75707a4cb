#pragma once

// The parameter page of the open effect, for the row and the master panel:
// while loading only a 180-high box with a spinner; otherwise the header
// (Back, the name and the information button, or a layout's Reset), at
// most one live visual, and one control per parameter, each wrapped for
// automation (its identity key as component ID, its halos, "Automate" on a
// secondary click). An effect with a layout of its own shows that instead
// of the editor list; visuals and layouts come from EffectPagePartRegistry.
//
// The page keeps its children by key and hands each new state to them in
// place: a value change updates one editor, a visual frame reaches only its
// card, and nothing is rebuilt per frame. A child that must be made again
// is removed at once and freed on a later turn, so a control may rebuild
// the page from inside its own callback.

#include "app/ui/preferred_height.h"
#include "app/widgets/effects_panel/effect_page_parts.h"
#include "app/widgets/effects_panel/generic_float_param_editor.h"
#include "app/widgets/halo_key.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
class MixChangeHighlighter;
}

namespace tramelo::widgets
{

class FxParamsHeader;

struct EffectParamsPageModel
{
    std::string effectName;
    std::int64_t effectIndex = 0;
    std::vector<ParameterDescription> params;
    bool loading = false;
    bool paramsOnly = false;
    // The row panel's row; none on the master panel.
    std::optional<std::int64_t> row;
    double tempoBpm = 120.0;
    const RowEffectsPanelState* panel = nullptr;
};

struct EffectParamsPageActions
{
    // Required.
    std::function<void()> back;
    EffectPageEditHooks hooks;
    // Optional: the Automate menu of a parameter at a screen position
    // (effect index, effect name, halo keys, parameter id, parameter name);
    // without it a secondary click does nothing.
    std::function<void(juce::Point<int> screen, std::int64_t index, const std::string& effectName, const std::vector<std::string>& haloKeys,
                       const std::string& parameterId, const std::string& parameterName)>
        showAutomateMenu;
};

class EffectParamsPage : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float loadingHeight = 180.0f, headerGap = 10.0f, visualGap = 12.0f, meterGap = 10.0f, editorGap = 6.0f;

    EffectParamsPage(EffectParamsPageActions actions, MixChangeHighlighter* highlighter,
                     const EffectPagePartRegistry& registry = EffectPagePartRegistry::builtIn());
    ~EffectParamsPage() override;

    void show(EffectParamsPageModel model);
    const EffectParamsPageModel& model() const noexcept { return current; }

    FxParamsHeader* header() const noexcept { return head.get(); }
    EffectPageVisual* visual() const noexcept { return visualPart.get(); }
    EffectPageLayout* layout() const noexcept { return layoutPart.get(); }
    // The wrapped controls in list order, and the control itself by its identity key.
    std::vector<juce::Component*> controls() const;
    juce::Component* control(const std::string& identityKey) const;
    // How many children were made since the page was built (the in-place rule's measure).
    int childrenMade() const noexcept { return made; }
    // Side insets: 6 in the params-only mode, else 8.
    float sideInset() const noexcept;

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // A parameter's control in its halos, under its identity key as component
    // ID; it takes only a secondary press, every other gesture reaches the control.
    class Automatable : public juce::Component
    {
    public:
        using Secondary = std::function<void(juce::Point<int> screen)>;
        Automatable(std::unique_ptr<juce::Component> control, std::vector<HaloKey> keys, MixChangeHighlighter* highlighter, float radius,
                    Secondary onSecondary);
        ~Automatable() override;

        juce::Component& control() const noexcept { return *inner; }
        // Every press on the control or inside it.
        void handlePointerDown(const juce::MouseEvent& e);
        void resized() override { body->setBounds(getLocalBounds()); }

    private:
        struct Listener : juce::MouseListener
        {
            explicit Listener(Automatable& o) : owner(o) {}
            void mouseDown(const juce::MouseEvent& e) override { owner.handlePointerDown(e); }
            Automatable& owner;
        };
        juce::Component* inner;
        std::unique_ptr<juce::Component> body;
        Secondary onSecondary;
        Listener listener;
    };

private:
    struct Entry;

    void showHeader();
    void showVisual();
    void showEditors();
    std::unique_ptr<juce::Component> makeControl(const ParameterDescription& d, ParamEditorKind kind, std::function<bool(const ParameterDescription&)>& update);
    std::unique_ptr<juce::Component> wrap(std::unique_ptr<juce::Component> control, const ParameterDescription& d, float radius);
    ParamEditorCallbacks callbacksFor(const std::string& name);
    void retire(std::unique_ptr<juce::Component> child);
    std::string haloScope() const;
    float layoutHeights(float width, bool place);

    EffectParamsPageActions actions;
    std::shared_ptr<const EffectPageEditHooks> sharedHooks;
    MixChangeHighlighter* highlighter;
    const EffectPagePartRegistry& registry;
    EffectParamsPageModel current;

    std::unique_ptr<FxParamsHeader> head;
    std::string headKey;
    std::unique_ptr<EffectPageVisual> visualPart;
    std::string visualKey;
    std::unique_ptr<EffectPageLayout> layoutPart;
    std::string layoutKey;
    std::vector<std::unique_ptr<Entry>> entries;
    int made = 0;
};

} // namespace tramelo::widgets
