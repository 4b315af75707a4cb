/*
 * Registers the page parts of two equaliser effects and joins their views to the page's edit
 * hooks. On a show, take() stores the current descriptions and hooks in a shared EqPartState and
 * makes the EqPageEdits if there is none yet; then the view is created or updated. An edit travels
 * from the view through EqPageEdits into the bindings, which call the hooks stored last. The
 * bindings own the state jointly with the part, so an answer that arrives after the part's
 * destruction finds mounted false instead of freed memory.
 */
#include "app/widgets/effects_panel/eq_page_parts.h"

#include "app/widgets/effects_panel/effect_page_parts.h"
#include "app/widgets/effects_panel/effect_visual_polls.h"
#include "app/widgets/effects_panel/eq_layouts.h"
#include "app/widgets/effects_panel/numeric_param_entry_dialog.h"
#include "app/widgets/effects_panel/row_effects_panel_state.h"
#include "embedding/async/run_detached.h"

namespace tramelo::widgets
{
namespace
{
using Value = embedding::EncodableValue;

// What the bindings read after the part may be gone (a dialog's answer).
struct EqPartState
{
    std::vector<ParameterDescription> params;
    // Replaced at each take(). The bindings reach it through the state, so edits made once still
    // call the newest hooks.
    EffectPageEditHooks hooks;
    bool mounted = true;
    // Turns null when the part is deleted, which enterValue tests before it opens a dialog.
    juce::Component::SafePointer<juce::Component> dialogContext;
};

// The panel's last EQ frame; none in a page without a panel.
EqVisualInputs eqFrameOf(const EffectPageContext& c)
{
    if (c.panel == nullptr)
        return {};
    const auto& polls = c.panel->effectVisuals();
    return { polls.eqWaveform(), polls.eqSpectrumDb(), polls.eqAnalyzerSampleRate() };
}

// EqPageEdits::create() throws when a binding is empty, so a newly required one must be filled in
// here too.
std::shared_ptr<EqPageEdits> eqEditsFor(const std::shared_ptr<EqPartState>& state)
{
    EqPageBindings b;
    b.params = [state]() -> const std::vector<ParameterDescription>& { return state->params; };
    b.localChange = [state](const std::string& n, const Value& v) {
        // The page shows the write again at once; keep the copy in step until then.
        for (auto& p : state->params)
            if (parameterName(p) == n)
                p[Value("value")] = v;
        // Comes after the loop: a hook that leads back to show() replaces params, which would
        // invalidate a loop still running over it.
        state->hooks.localChange(n, v);
    };
    b.send = [state](const std::string& n, const Value& v) { state->hooks.send(n, v); };
    // The page's sends and commits are handed on at once; the panel orders them.
    b.sendAwaited = [state](const std::string& n, const Value& v) -> async::Task<> {
        state->hooks.send(n, v);
        co_return;
    };
    b.commit = [state](const std::string& n, const Value& o, const Value& v) -> async::Task<> {
        // The body has no wait in it, so the reference parameters are not read after a suspension.
        state->hooks.commit(n, o, v);
        co_return;
    };
    b.readDragStart = [state] { return state->hooks.readFaderDragStart(); };
    b.writeDragStart = [state](std::optional<double> v) { state->hooks.writeFaderDragStart(v); };
    b.wrap = [state](std::unique_ptr<juce::Component> c, const ParameterDescription& d) { return state->hooks.wrapAutomatable(std::move(c), d); };
    b.mounted = [state] { return state->mounted; };
    b.asOneUndoStep = [state](std::string description, std::function<async::Task<>()> body) {
        return state->hooks.asOneUndoStep(std::move(description), std::move(body));
    };
    b.enterValue = [state](const ParameterDescription& d, double current) -> async::Task<std::optional<double>> {
        // Without an answer typeValue() leaves the parameter alone.
        if (state->dialogContext == nullptr)
            co_return std::nullopt;
        // The description lives in typeValue()'s coroutine frame, which lasts across this wait.
        co_return co_await showNumericParamEntryDialog(*state->dialogContext, d, current).task();
    };
    return EqPageEdits::create(std::move(b));
}

template <typename Layout>
class EqPagePart : public EffectPageLayout
{
public:
    EqPagePart() : state(std::make_shared<EqPartState>()) { state->dialogContext = this; }
    ~EqPagePart() override { state->mounted = false; }

    Layout* layout() const noexcept { return view.get(); }

    float getPreferredHeight(float width) const override { return view != nullptr ? view->getPreferredHeight(width) : 0.0f; }
    void resized() override
    {
        if (view != nullptr)
            view->setBounds(getLocalBounds());
    }

protected:
    void take(const EffectPageContext& c, const EffectPageEditHooks& hooks)
    {
        state->params = c.parameters();
        state->hooks = hooks;
        // Made once per part: faderCallbacks() holds the edits weakly, so replacing them could
        // leave a control's callbacks doing nothing.
        if (edits == nullptr)
            edits = eqEditsFor(state);
    }

    std::shared_ptr<EqPartState> state;
    std::shared_ptr<EqPageEdits> edits;
    std::unique_ptr<Layout> view;
};

class EqParametricPart : public EqPagePart<EqParametricLayout>
{
public:
    void show(const EffectPageContext& c, const EffectPageEditHooks& hooks) override
    {
        take(c, hooks);
        // The tab callback captures the state, since the hooks parameter is a reference that may
        // not outlast this call.
        EqParametricInputs in { edits, eqFrameOf(c), hooks.eqParametricTabIndex(), [state = state](int i) { state->hooks.setEqParametricTabIndex(i); } };
        if (view == nullptr)
        {
            view = std::make_unique<EqParametricLayout>(std::move(in));
            addAndMakeVisible(*view);
        }
        else
            view->update(std::move(in));
        // JUCE calls resized() by itself when the size changes; a view just added to a part of
        // unchanged size would stay without bounds.
        resized();
    }
    bool hasReset() const override { return true; }
    void reset() override
    {
        // Before the first show there are no edits and nothing to reset. The detached task keeps
        // the edits alive itself.
        if (edits != nullptr)
            async::runDetached(edits->resetAll());
    }
};

class Eq3BandPart : public EqPagePart<Eq3BandLayout>
{
public:
    void show(const EffectPageContext& c, const EffectPageEditHooks& hooks) override
    {
        take(c, hooks);
        if (view == nullptr)
        {
            view = std::make_unique<Eq3BandLayout>(Eq3BandInputs { edits, eqFrameOf(c) });
            addAndMakeVisible(*view);
        }
        else
            view->update({ edits, eqFrameOf(c) });
        resized();
    }
};

} // namespace

void registerEqPageLayouts(EffectPagePartRegistry& registry)
{
    registry.registerLayout("EQ Parametric", [](const EffectPageContext&) { return std::make_unique<EqParametricPart>(); });
    registry.registerLayout("EQ 3-Band", [](const EffectPageContext&) { return std::make_unique<Eq3BandPart>(); });
}

} // namespace tramelo::widgets
