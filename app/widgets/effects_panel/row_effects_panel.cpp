#include "app/widgets/effects_panel/row_effects_panel.h"

#include "app/ui/kit_text.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/app_haptics.h"
#include "app/widgets/effects_panel/add_effect_dialog.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/effects_inspection.h"
#include "app/widgets/effects_panel/row_device_chain_view.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "app/widgets/multi_halo.h"
#include "embedding/async/frame_scheduler.h"
#include "embedding/async/run_detached.h"

namespace tramelo::widgets
{
namespace
{
const juce::Colour panelDeleteRed { 0xFFE53935 };

async::Task<bool> panelAnswerOf(ui::RouteResult<bool> result)
{
    const auto answer = co_await result.task();
    co_return answer.value_or(false);
}

// A dialog button that closes the dialog it sits in with the value.
EditorDialogButton panelClosingWith(const juce::String& label, bool value, std::shared_ptr<juce::Component::SafePointer<juce::Component>> shown,
                               std::optional<juce::Colour> background = std::nullopt)
{
    EditorDialogButton b;
    b.kind = EditorDialogButton::Kind::text;
    b.key = value ? "effect_delete_confirm" : "effect_delete_cancel";
    b.child = std::make_unique<ui::KitText>(label, EditorPopupButton::textStyle());
    b.backgroundColour = background;
    b.onPressed = [shown, value] {
        if (*shown != nullptr)
            ui::Route::popFrom(**shown, value);
    };
    return b;
}

std::vector<HaloKey> panelTrimmedKeys(std::initializer_list<std::string> texts)
{
    std::vector<HaloKey> keys;
    for (const auto& t : texts)
        keys.emplace_back(juce::String(t).trim());
    return keys;
}

// The menu's header: its title and close control.
class panelMenuHeader : public juce::Component
{
public:
    panelMenuHeader(std::unique_ptr<juce::Component> closeControl) : close(std::move(closeControl)) { addAndMakeVisible(*close); }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(ui::tr("Row effects"), getLocalBounds().reduced(12, 0).withTrimmedRight(32), juce::Justification::centredLeft);
    }
    void resized() override { close->setBounds(getLocalBounds().removeFromRight(36).withSizeKeepingCentre(28, 28)); }

private:
    std::unique_ptr<juce::Component> close;
};

class panelMenuBody : public juce::Component
{
public:
    std::vector<std::unique_ptr<juce::Component>> rows;
    void resized() override
    {
        auto b = getLocalBounds().reduced(6);
        for (auto& r : rows)
        {
            if (! r->isVisible())
                continue;
            r->setBounds(b.removeFromTop(r == rows.front() ? 32 : 30));
            b.removeFromTop(2);
        }
    }
};
} // namespace

RowEffectsPanel::RowEffectsPanel(RowEffectsPanelInputs inputs, MixChangeHighlighter* mixHighlighter) : highlighter(mixHighlighter)
{
    const auto scope = EffectChainScope::row(inputs.rowIndex);
    RowEffectsPanelDialogs dialogs { [this](const std::string& content) { return confirmDelete(juce::String::fromUTF8(content.c_str())); },
                                     [this](AddEffectDialogRequest request) { openAddEffect(std::move(request)); },
                                     [this](const std::vector<std::string>& keys, std::chrono::milliseconds duration) {
                                         if (highlighter == nullptr)
                                             return;
                                         std::vector<HaloKey> halo;
                                         for (const auto& k : keys)
                                             halo.emplace_back(juce::String::fromUTF8(k.c_str()));
                                         highlighter->trigger(halo, duration);
                                     } };
    panelState = std::make_unique<RowEffectsPanelState>(std::move(inputs), scope, std::move(dialogs), [this] { rebuild(); });
    rebuild();
    panelState->start();
    syncVisualsOnstage();
}

RowEffectsPanel::~RowEffectsPanel()
{
    for (auto& parent : watchedParents)
        if (parent != nullptr)
            parent->removeComponentListener(this);
    panelState->dispose();
    if (dialog != nullptr)
        ui::Route::popFrom(*dialog);
    menuReveal.reset();
    chain.reset();
}

AddEffectDialog* RowEffectsPanel::openDialog() const noexcept { return dynamic_cast<AddEffectDialog*>(dialog.getComponent()); }

void RowEffectsPanel::update(RowEffectsPanelInputs inputs) { panelState->update(std::move(inputs)); }

void RowEffectsPanel::setVisualsActive(bool active)
{
    visualsAllowed = active;
    syncVisualsOnstage();
}

void RowEffectsPanel::visibilityChanged() { syncVisualsOnstage(); }

void RowEffectsPanel::parentHierarchyChanged()
{
    watchParents();
    syncVisualsOnstage();
}

// A parent hidden tells only its own listeners, so every parent is watched.
void RowEffectsPanel::watchParents()
{
    for (auto& parent : watchedParents)
        if (parent != nullptr)
            parent->removeComponentListener(this);
    watchedParents.clear();
    for (auto* parent = getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
    {
        parent->addComponentListener(this);
        watchedParents.emplace_back(parent);
    }
}

void RowEffectsPanel::componentVisibilityChanged(juce::Component&) { syncVisualsOnstage(); }

void RowEffectsPanel::componentBeingDeleted(juce::Component& parent)
{
    parent.removeComponentListener(this);
    std::erase_if(watchedParents, [&](const auto& p) { return p == nullptr || p.getComponent() == &parent; });
}

void RowEffectsPanel::syncVisualsOnstage()
{
    bool shown = visualsAllowed;
    for (const juce::Component* c = this; shown && c != nullptr; c = c->getParentComponent())
        shown = c->isVisible();
    panelState->setVisualsOnstage(shown);
}

async::Task<bool> RowEffectsPanel::confirmDelete(const juce::String& content)
{
    auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    auto result = showEditorGlassDialog<bool>(
        [&] {
            std::vector<EditorAlertAction> actions;
            actions.emplace_back(panelClosingWith(ui::tr("Cancel"), false, shown));
            actions.emplace_back(panelClosingWith(ui::tr("Delete"), true, shown, panelDeleteRed));
            auto alert = std::make_unique<EditorGlassAlertDialog>(
                std::make_unique<ui::KitText>(ui::tr("Delete Effect?"), EditorGlassAlertDialog::titleStyle()),
                content.isEmpty() ? nullptr : std::make_unique<ui::KitText>(content, EditorGlassAlertDialog::contentStyle()), std::move(actions));
            alert->setComponentID("effect_delete_dialog");
            *shown = alert.get();
            return alert;
        },
        *this);
    return panelAnswerOf(result);
}

void RowEffectsPanel::openAddEffect(AddEffectDialogRequest request)
{
    const auto screen = getTopLevelComponent() != nullptr ? getTopLevelComponent()->getLocalBounds() : juce::Rectangle<int>(1440, 900);
    auto result = showEditorGlassDialog<int>(
        [&] {
            auto made = std::make_unique<AddEffectDialog>(std::move(request), static_cast<float>(screen.getWidth()), static_cast<float>(screen.getHeight()));
            dialog = made.get();
            return made;
        },
        *this);
    juce::ignoreUnused(result);
}

RowEffectsPanel::Mode RowEffectsPanel::mode() const
{
    const auto& s = *panelState;
    if (! s.canMutate())
        return Mode::readOnly;
    if (s.isLoading())
        return Mode::loading;
    if (s.inputs().paramsOnly)
        return s.openEffectIndex().has_value() ? (s.offersParamEdits() ? Mode::page : Mode::inspection) : Mode::message;
    if (s.openEffectIndex().has_value())
        return s.offersParamEdits() ? Mode::page : Mode::inspection;
    return Mode::chain;
}

juce::String RowEffectsPanel::message() const
{
    if (mode() != Mode::message)
        return {};
    return panelState->effectNames().empty() ? ui::tr("No effects on this row") : ui::tr("Select an effect");
}

void RowEffectsPanel::buildMenu()
{
    const auto r = panelState->inputs().rowIndex;
    if (menuRow == r && menuButton != nullptr)
        return;
    menuRow = r;
    const auto row = juce::String(r);
    EditorEffectControl::Options o;
    o.label = ui::tr("Row effects");
    o.onTap = [this] { panelState->toggleMenu(); };
    o.width = 32.0f;
    o.height = 28.0f;
    menuButton = std::make_unique<EditorEffectControl>(std::make_unique<FxGlyphView>(FxGlyph::moreHoriz, 18.0f, juce::Colour(0xFFF4F4F4)), o);
    menuButton->setComponentID("row_effects_menu_" + row);
    menuButton->setTooltip(o.label);
    addAndMakeVisible(*menuButton);

    auto body = std::make_unique<panelMenuBody>();
    EditorEffectControl::Options closeOptions;
    closeOptions.label = ui::tr("Close");
    closeOptions.onTap = [this] { panelState->closeMenu(); };
    auto close = std::make_unique<EditorEffectControl>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 14.0f, juce::Colour(0xFFF4F4F4)), closeOptions);
    close->setComponentID("row_effects_menu_close_" + row);
    close->setTooltip(closeOptions.label);
    body->rows.push_back(std::make_unique<panelMenuHeader>(std::move(close)));
    menuActions.clear();
    const std::pair<RowEffectsMenuAction, const char*> actions[] { { RowEffectsMenuAction::copy, "copy" },
                                                                   { RowEffectsMenuAction::paste, "paste" },
                                                                   { RowEffectsMenuAction::clear, "clear" } };
    for (const auto& [action, key] : actions)
    {
        const auto label = ui::tr(action == RowEffectsMenuAction::copy ? "Copy effects" : action == RowEffectsMenuAction::paste ? "Paste effects" : "Clear effects");
        EditorEffectControl::Options a;
        a.label = label;
        a.radius = 10.0f;
        auto control = std::make_unique<EditorEffectControl>(std::make_unique<ui::KitText>(label, EditorPanelAction::textStyle()), a);
        control->setComponentID("row_effects_menu_action_" + row + "_" + key);
        menuActions.push_back(control.get());
        body->rows.push_back(std::move(control));
    }
    for (auto& rowView : body->rows)
        body->addAndMakeVisible(*rowView);
    auto surface = std::make_unique<EditorToolbarSurface>(std::move(body), 0.2f, 18.0f);
    surface->setComponentID("row_effects_menu_panel_" + row);
    menuReveal = std::make_unique<EditorEffectMenuReveal>(std::move(surface), static_cast<float>(menuWidth));
    addAndMakeVisible(*menuReveal);
}

void RowEffectsPanel::rebuild()
{
    auto& s = *panelState;
    const auto m = mode();
    const bool deviceChain = m == Mode::chain && s.inputs().deviceLayout;

    if (deviceChain)
    {
        if (chain == nullptr)
        {
            chain = std::make_unique<RowDeviceChainStrip>(s, highlighter, [this](const juce::String& label) { return confirmDelete(label); });
            addAndMakeVisible(*chain);
        }
        const auto r = std::to_string(s.inputs().rowIndex);
        if (highlighter != nullptr && (chainHalo == nullptr || chainHalo->getComponentID() != juce::String("row_fx_halo_" + r)))
        {
            auto frame = std::make_unique<juce::Component>();
            frame->setInterceptsMouseClicks(false, false);
            chainHalo = std::make_unique<MultiHalo>(*highlighter, panelTrimmedKeys({ "row:" + r + ":fx_list", "row:" + r + ":effects_panel" }), std::move(frame), 12.0f);
            chainHalo->setInterceptsMouseClicks(false, false);
            chainHalo->setComponentID("row_fx_halo_" + r);
            addAndMakeVisible(*chainHalo);
            chainHalo->toBehind(chain.get());
        }
        chain->refresh();
    }
    else
    {
        chain.reset();
        chainHalo.reset();
    }

    if (m == Mode::page)
        showPage();
    else
    {
        pageHalo.reset();
        page = nullptr;
        pageHaloKey.clear();
    }

    // Without the edits an open effect shows its values read-only.
    const bool inspects = m == Mode::readOnly || m == Mode::inspection;
    if (inspects)
    {
        if (readOnly == nullptr)
        {
            readOnly = std::make_unique<EffectsInspection>([this] { panelState->closeOpenEffect(); },
                                                           [this](std::int64_t i) { async::runDetached(panelState->handleEffectSelected(i)); });
            addAndMakeVisible(*readOnly);
        }
        readOnly->show({ s.effectNames(), s.paramsLoading(), s.openEffectParams(), s.openEffectIndex() });
    }
    else
        readOnly.reset();

    if (deviceChain && s.offersMenu())
    {
        buildMenu();
        menuButton->setVisible(true);
        menuButton->update([&] {
            auto o = menuButton->getOptions();
            o.selected = s.isMenuOpen();
            return o;
        }());
        for (std::size_t i = 0; i < menuActions.size(); ++i)
        {
            const auto action = static_cast<RowEffectsMenuAction>(i);
            menuActions[i]->setVisible(s.offersMenuAction(action));
            auto o = menuActions[i]->getOptions();
            o.onTap = s.menuActionEnabled(action) ? std::function<void()>([this, action] { async::runDetached(panelState->handleMenuAction(action)); })
                                                  : std::function<void()>();
            menuActions[i]->update(o);
        }
        if (! menuActions.empty() && menuActions.front()->getParentComponent() != nullptr)
            menuActions.front()->getParentComponent()->resized();
        menuReveal->setOpen(s.isMenuOpen());
        menuReveal->toFront(false);
    }
    else
    {
        menuReveal.reset();
        menuActions.clear();
        menuButton.reset();
        menuRow = -1;
    }
    resized();
    if (std::pair now { mode(), message() }; paintedFrom != now)
    {
        paintedFrom = std::move(now);
        repaint();
    }
    // The height after the frame this build is drawn in.
    if (! std::exchange(heightPending, true))
        async::FrameScheduler::current().callAfterNextFrame([safe = juce::Component::SafePointer<RowEffectsPanel>(this)] {
            if (safe == nullptr)
                return;
            safe->heightPending = false;
            safe->panelState->reportHeight(safe->contentHeight());
        });
}

void RowEffectsPanel::showPage()
{
    auto& s = *panelState;
    const auto index = *s.openEffectIndex();
    const auto& names = s.effectNames();
    const auto name = index >= 0 && index < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(index)] : std::string();
    const auto r = std::to_string(s.inputs().rowIndex);
    auto keys = s.effectHaloKeys(index, name);
    keys.push_back("row:" + r + ":fx_list");
    keys.push_back("row:" + r + ":fx_params");
    std::string key;
    for (const auto& k : keys)
        key += k + '\n';
    if (pageHalo == nullptr || key != pageHaloKey)
    {
        EffectParamsPageActions a;
        a.back = [this, index] { panelState->returnToEffectsList(index); };
        auto& h = a.hooks;
        h.localChange = [this](const std::string& n, const EncodableValue& v) {
            if (const auto i = panelState->openEffectIndex())
                panelState->writeLocalParamValue(*i, n, v);
        };
        h.send = [this](const std::string& n, const EncodableValue& v) {
            if (const auto i = panelState->openEffectIndex())
                panelState->sendParamValue(*i, n, v);
        };
        h.commit = [this](const std::string& n, const EncodableValue& before, const EncodableValue& after) {
            if (const auto i = panelState->openEffectIndex())
                panelState->commitParamValue(*i, n, before, after);
        };
        h.readSliderDragStart = [this] { return panelState->sliderDragStart(); };
        h.writeSliderDragStart = [this](std::optional<double> v) { panelState->setSliderDragStart(v); };
        h.readFaderDragStart = [this] { return panelState->faderDragStart(); };
        h.writeFaderDragStart = [this](std::optional<double> v) { panelState->setFaderDragStart(v); };
        h.eqParametricTabIndex = [this] { return panelState->eqParametricTabIndex(); };
        h.setEqParametricTabIndex = [this](int tab) { panelState->setEqParametricTabIndex(tab); };
        h.asOneUndoStep = [this](std::string description, std::function<async::Task<>()> body) {
            return panelState->commitAsOneUndoStep(std::move(description), std::move(body));
        };
        if (s.offersAutomation())
            a.showAutomateMenu = [this](juce::Point<int> at, std::int64_t i, const std::string& effect, const std::vector<std::string>& halo,
                                        const std::string& id, const std::string& n) { showAutomateMenu(at, i, effect, halo, id, n); };
        auto made = std::make_unique<EffectParamsPage>(std::move(a), highlighter);
        page = made.get();
        if (highlighter != nullptr)
        {
            std::vector<HaloKey> halo;
            for (const auto& k : keys)
                if (const auto t = juce::String::fromUTF8(k.c_str()).trim(); t.isNotEmpty())
                    halo.emplace_back(t);
            pageHalo = std::make_unique<MultiHalo>(*highlighter, std::move(halo), std::move(made), 12.0f);
        }
        else
            pageHalo = std::move(made);
        pageHaloKey = key;
        addAndMakeVisible(*pageHalo);
    }
    EffectParamsPageModel model;
    model.effectName = name;
    model.effectIndex = index;
    model.params = s.openEffectParams();
    model.loading = s.paramsLoading();
    model.paramsOnly = s.inputs().paramsOnly;
    model.row = s.inputs().rowIndex;
    model.tempoBpm = s.inputs().tempoBpm;
    model.panel = &s;
    page->show(std::move(model));
}

void RowEffectsPanel::showAutomateMenu(juce::Point<int> screen, std::int64_t index, const std::string& effectName,
                                       const std::vector<std::string>& haloKeys, const std::string& parameterId, const std::string& parameterName)
{
    panelState->triggerHalos(haloKeys, std::chrono::milliseconds(320));
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
    auto* overlay = getTopLevelComponent();
    if (overlay == nullptr || overlay->getWidth() <= 0 || overlay->getHeight() <= 0)
        return;
    const auto at = overlay->getLocalPoint(nullptr, screen).toFloat();
    const auto w = static_cast<float>(overlay->getWidth()), hgt = static_cast<float>(overlay->getHeight());
    EditorMenuPosition position { std::clamp(at.x, 0.0f, w), std::clamp(at.y - 40.0f, 0.0f, hgt), std::clamp(w - at.x, 0.0f, w),
                                  std::clamp(hgt - at.y, 0.0f, hgt) };
    EditorGlassMenuItem<std::string> item;
    item.value = "automate";
    item.height = 34.0f;
    item.child = [] { return std::make_unique<ui::KitText>(ui::tr("Automate"), EditorPopupButton::textStyle()); };
    showEditorGlassMenu<std::string>(*this, { item }, position)
        .then([safe = juce::Component::SafePointer<RowEffectsPanel>(this), index, effectName, haloKeys, parameterId, parameterName](
                  std::optional<std::string> chosen) {
            if (chosen == std::string("automate") && safe != nullptr)
                async::runDetached(safe->panelState->requestAutomation(index, effectName, haloKeys, parameterId, parameterName));
        });
}

double RowEffectsPanel::contentHeight() const
{
    const auto minimum = panelState->inputs().minHeight;
    double h = minimum;
    switch (mode())
    {
        case Mode::chain:
            h = panelState->inputs().deviceLayout ? headerHeight + headerGap + RowDeviceChainStrip::areaHeight : minimum;
            break;
        case Mode::page:
            h = page != nullptr ? page->getPreferredHeight(static_cast<float>(getWidth())) : minimum;
            break;
        case Mode::readOnly:
        case Mode::inspection:
            h = readOnly != nullptr ? readOnly->getPreferredHeight(static_cast<float>(getWidth())) : minimum;
            break;
        case Mode::loading:
        case Mode::message: break;
    }
    return std::max(h, minimum);
}

void RowEffectsPanel::paint(juce::Graphics& g)
{
    const auto m = mode();
    if (m == Mode::loading)
    {
        // A centred ring; it stays still, as the panel repaints only when its state changes.
        const auto c = getLocalBounds().toFloat().getCentre();
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.8f));
        juce::Path arc;
        arc.addCentredArc(c.x, c.y, 12.0f, 12.0f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
        g.strokePath(arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else if (m == Mode::message)
    {
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.7f));
        g.setFont(juce::Font(14.0f));
        g.drawFittedText(message(), getLocalBounds(), juce::Justification::centred, 2);
    }
}

void RowEffectsPanel::resized()
{
    auto b = getLocalBounds();
    if (readOnly != nullptr)
        readOnly->setBounds(b);
    if (pageHalo != nullptr)
        pageHalo->setBounds(b.withHeight(std::max(b.getHeight(), juce::roundToInt(page->getPreferredHeight(static_cast<float>(b.getWidth()))))));
    if (chain != nullptr)
    {
        const bool menuShown = menuReveal != nullptr && panelState->isMenuOpen();
        auto top = b.removeFromTop(headerHeight);
        if (menuButton != nullptr)
            menuButton->setBounds(top.removeFromRight(44).withSizeKeepingCentre(32, 28));
        b.removeFromTop(headerGap);
        const auto width = RowDeviceChainStrip::areaWidthFor(b.getWidth(), menuShown);
        const auto area = b.removeFromTop(RowDeviceChainStrip::areaHeight).withWidth(width);
        chain->setBounds(area);
        if (chainHalo != nullptr)
            chainHalo->setBounds(area);
    }
    if (menuReveal != nullptr)
        // Under the menu button, which stays shown and selected while the menu is open.
        menuReveal->setBounds(getLocalBounds().removeFromRight(menuWidth).withTrimmedTop(headerHeight).removeFromTop(32 + 3 * 32 + 14));
}

} // namespace tramelo::widgets
