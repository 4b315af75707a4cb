/*
 * Builds the dialogs, the floating chain menu and the parameter page that a chain panel shows,
 * with the menu and the page driven by a RowEffectsPanelState held by reference. Questions come
 * back as tasks, and a dialog's buttons reach it through a shared SafePointer that is filled once
 * the dialog exists. The menu is built once and then brought up to date by sync(), while the page
 * holder's show() either remakes the page or just hands it a new model. The page's edit hooks test
 * a cancellation token first, so an answer that arrives after reset() changes nothing.
 */
#include "app/widgets/effects_panel/effect_chain_panel_parts.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/app_haptics.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/ui/navigator.h"
#include "app/ui/route.h"
#include "app/ui/tr.h"
#include "app/widgets/editor_glass_alert_dialog.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/editor_toolbar_ui.h"
#include "app/widgets/effects_panel/add_effect_dialog.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/widgets/effects_panel/tramelo_fx_catalogue.h"
#include "app/widgets/kit_progress_ring.h"
#include "app/widgets/multi_halo.h"
#include "app/widgets/unavailable_effect_tile.h"
#include "embedding/async/run_detached.h"

#include <algorithm>

namespace tramelo::widgets
{
namespace
{
const juce::Colour partsDeleteRed { 0xFFE53935 };

async::Task<bool> partsAnswerOf(ui::RouteResult<bool> result)
{
    // A dialog that closes without a value yields an empty optional, which counts as false, so
    // dismissing a question and pressing Cancel look the same to the caller.
    const auto answer = co_await result.task();
    co_return answer.value_or(false);
}

// A dialog button that closes the dialog it sits in with the value.
EditorDialogButton partsClosingWith(const juce::String& label, bool value, std::shared_ptr<juce::Component::SafePointer<juce::Component>> shown,
                                    std::optional<juce::Colour> background, const juce::String& keyStem)
{
    EditorDialogButton b;
    b.kind = EditorDialogButton::Kind::text;
    b.key = keyStem + (value ? "_confirm" : "_cancel");
    b.child = std::make_unique<ui::KitText>(label, EditorPopupButton::textStyle());
    b.backgroundColour = background;
    // The button is built before the dialog it closes, so it captures the shared holder rather
    // than the dialog. The holder is filled before a press can happen, and once the dialog is
    // destroyed the SafePointer reads null and a late press does nothing.
    b.onPressed = [shown, value] {
        if (*shown != nullptr)
            ui::Route::popFrom(**shown, value);
    };
    return b;
}

// The menu's header: its title and close control.
class PartsMenuHeader : public juce::Component
{
public:
    PartsMenuHeader(juce::String t, std::unique_ptr<juce::Component> closeControl) : title(std::move(t)), close(std::move(closeControl))
    {
        addAndMakeVisible(*close);
    }
    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.setFont(juce::Font(14.0f, juce::Font::bold));
        g.drawText(title, getLocalBounds().reduced(12, 0).withTrimmedRight(32), juce::Justification::centredLeft);
    }
    // The title and the close control must not overlap. In a header 208 wide the title runs from
    // 12 to 164 (12 inset on both sides, then 32 off the right), while the control sits at 176 to
    // 204, centred in the last 36 pixels.
    void resized() override { close->setBounds(getLocalBounds().removeFromRight(36).withSizeKeepingCentre(28, 28)); }

private:
    juce::String title;
    std::unique_ptr<juce::Component> close;
};

class PartsMenuBody : public juce::Component
{
public:
    std::vector<std::unique_ptr<juce::Component>> rows;
    void resized() override
    {
        // These numbers must agree with EffectChainMenu::surfaceHeight. With all rows visible the
        // layout takes 6 + (32 + 2) + 3 * (30 + 2) + 6 = 142, which is the 32 + 3 * 32 + 14
        // declared there.
        auto b = getLocalBounds().reduced(6);
        for (auto& r : rows)
        {
            // A hidden row takes neither height nor gap, so the rows below it move up. Changing a
            // row's visibility does not run this layout by itself; sync() calls resized() for
            // that.
            if (! r->isVisible())
                continue;
            r->setBounds(b.removeFromTop(r == rows.front() ? 32 : 30));
            b.removeFromTop(2);
        }
    }
};
} // namespace

namespace
{
// A question with "Cancel" and a confirming action, keyed <stem>_dialog, <stem>_cancel and <stem>_confirm; true to go on.
async::Task<bool> confirmWithAlert(juce::Component& host, const juce::String& title, const juce::String& content, const juce::String& confirmLabel,
                                   std::optional<juce::Colour> confirmColour, const juce::String& keyStem)
{
    // Both buttons share this holder. It starts out null and is pointed at the alert inside the
    // builder below, after the buttons have already copied the shared pointer.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
    // The builder captures this function's locals and parameters by reference, so it has to run
    // before showEditorGlassDialog returns and must not be kept for later.
    auto result = showEditorGlassDialog<bool>(
        [&] {
            std::vector<EditorAlertAction> actions;
            actions.emplace_back(partsClosingWith(ui::tr("Cancel"), false, shown, std::nullopt, keyStem));
            actions.emplace_back(partsClosingWith(confirmLabel, true, shown, confirmColour, keyStem));
            // Empty content passes no text component at all, so the alert then consists of its
            // title and actions.
            auto alert = std::make_unique<EditorGlassAlertDialog>(
                std::make_unique<ui::KitText>(title, EditorGlassAlertDialog::titleStyle()),
                content.isEmpty() ? nullptr : std::make_unique<ui::KitText>(content, EditorGlassAlertDialog::contentStyle()), std::move(actions));
            alert->setComponentID(keyStem + "_dialog");
            *shown = alert.get();
            return alert;
        },
        host);
    return partsAnswerOf(result);
}

// What a preset load shows while it runs: a centred ring over the whole editor.
class PresetProgress : public juce::Component
{
public:
    PresetProgress()
    {
        setComponentID("effect_preset_progress");
        // It turns only while it shows (the ring sees to that).
        ring.setActive(true);
    }
    void paint(juce::Graphics& g) override { ring.paint(g, getLocalBounds().toFloat().getCentre(), 36.0f, 3.5f, juce::Colour(0xFFF4F4F4)); }

private:
    KitProgressRing ring { *this };
};
} // namespace

async::Task<bool> confirmEffectDelete(juce::Component& host, const juce::String& content)
{
    return confirmWithAlert(host, ui::tr("Delete Effect?"), content, ui::tr("Delete"), partsDeleteRed, "effect_delete");
}

// The two closures work as a pair through the shared asked pointer: confirm stores the root
// navigator, and showProgress later opens its dialog there without touching the host. The host is
// captured by reference, so it must be alive when confirm is called, though not when showProgress
// is.
EffectPresetDialogs effectPresetDialogs(juce::Component& host)
{
    // Taken while the panel is there to ask; the question's answer may come after it went.
    auto asked = std::make_shared<juce::Component::SafePointer<ui::Navigator>>();
    EffectPresetDialogs dialogs;
    dialogs.confirm = [&host, asked](const std::string& name, const std::string& text) {
        *asked = ui::Navigator::rootOf(host);
        return confirmWithAlert(host, ui::tr(juce::String::fromUTF8(name.c_str())), ui::tr(juce::String::fromUTF8(text.c_str())),
                                ui::tr("Load Preset"), std::nullopt, "effect_preset");
    };
    // Closes exactly the dialog it opened, even with others pushed over it or the panel gone.
    dialogs.showProgress = [asked]() -> std::function<void()> {
        // A fresh holder for each call ties the returned closer to this one dialog, so a second
        // load cannot make an earlier closer pop the wrong route.
        auto shown = std::make_shared<juce::Component::SafePointer<juce::Component>>();
        // If no question was asked yet, or the navigator has gone since, no dialog opens. The
        // caller still gets a callable closer, so it need not test for this case.
        if (*asked != nullptr)
        {
            EditorGlassDialogOptions options;
            options.barrierDismissible = false;
            auto result = showEditorGlassDialog<bool>(
                [&] {
                    auto progress = std::make_unique<PresetProgress>();
                    *shown = progress.get();
                    return progress;
                },
                **asked, options);
            juce::ignoreUnused(result);
        }
        return [shown] {
            // Once the dialog is destroyed the pointer reads null, so calling the closer again has
            // no effect.
            if (*shown != nullptr)
                ui::Route::popFrom(**shown);
        };
    };
    return dialogs;
}

juce::Component* openAddEffectDialog(juce::Component& host, AddEffectDialogRequest request)
{
    const auto screen = host.getTopLevelComponent() != nullptr ? host.getTopLevelComponent()->getLocalBounds() : juce::Rectangle<int>(1440, 900);
    // Assigned inside the builder and returned at the end, which relies on showEditorGlassDialog
    // running the builder before it returns. The builder also moves the request away, so it can
    // run just once. The returned pointer does not own the dialog; a caller that keeps it must
    // watch for its deletion.
    juce::Component* dialog = nullptr;
    auto result = showEditorGlassDialog<int>(
        [&] {
            auto made = std::make_unique<AddEffectDialog>(std::move(request), static_cast<float>(screen.getWidth()), static_cast<float>(screen.getHeight()));
            dialog = made.get();
            return made;
        },
        host);
    juce::ignoreUnused(result);
    return dialog;
}

std::function<void(const std::vector<std::string>&, std::chrono::milliseconds)> effectHaloFlasher(MixChangeHighlighter* highlighter)
{
    // The highlighter is captured as a plain pointer, so it has to outlive the returned function.
    // A null one is accepted and turns the flash into a no-op, which spares the caller a check.
    return [highlighter](const std::vector<std::string>& keys, std::chrono::milliseconds duration) {
        if (highlighter == nullptr)
            return;
        std::vector<HaloKey> halo;
        for (const auto& k : keys)
            halo.emplace_back(juce::String::fromUTF8(k.c_str()));
        highlighter->trigger(halo, duration);
    };
}

std::unique_ptr<juce::Component> effectHaloBehind(HaloHighlighter* highlighter, const std::vector<std::string>& texts, float radius, const juce::String& id)
{
    std::vector<HaloKey> keys;
    // Keys are trimmed and blank ones dropped before the emptiness test below. For example, { " a
    // ", "  " } gives the single key "a", and { "  " } gives no halo at all.
    for (const auto& t : texts)
        if (const auto k = juce::String::fromUTF8(t.c_str()).trim(); k.isNotEmpty())
            keys.emplace_back(k);
    if (highlighter == nullptr || keys.empty())
        return nullptr;
    // The halo wraps an empty component because the real view stays with its own parent. Both the
    // frame and the halo let mouse clicks through, otherwise they could take presses meant for
    // what lies around or beneath them.
    auto frame = std::make_unique<juce::Component>();
    frame->setInterceptsMouseClicks(false, false);
    auto halo = std::make_unique<MultiHalo>(*highlighter, std::move(keys), std::move(frame), radius);
    halo->setInterceptsMouseClicks(false, false);
    halo->setComponentID(id);
    return halo;
}

std::unique_ptr<UnavailableEffectTile> makeUnavailableEffectTile(RowEffectsPanelState& state, const EffectSnapshot& snap, bool deviceLayout,
                                                                 std::function<async::Task<bool>(const juce::String&)> confirm)
{
    const auto label = juce::String(snap.displayName).trim().isEmpty() ? juce::String(snap.effectId) : juce::String(snap.displayName);
    std::function<async::Task<>()> remover;
    // The remover stays empty unless the state may be changed and the panel supplied a removal
    // callback. Both are read once, here, so a tile has to be made again when either changes.
    if (state.canMutate() && state.inputs().onRemoveUnavailableEffect)
        remover = state.unavailableRemover(snap);
    return std::make_unique<UnavailableEffectTile>(label, std::move(remover), deviceLayout, std::move(confirm));
}

// ---- The chain menu

EffectChainMenu::EffectChainMenu(juce::Component& host, RowEffectsPanelState& s, EffectChainMenuNames n) : state(s), menuNames(std::move(n))
{
    // The tap handlers below capture this. That holds because the class can be neither copied nor
    // moved (unique_ptr members and its own destructor), and because the destructor deletes the
    // controls that carry the handlers.
    EditorEffectControl::Options o;
    o.label = ui::tr(menuNames.title);
    o.onTap = [this] { state.toggleMenu(); };
    o.width = 32.0f;
    o.height = 28.0f;
    menuButton = std::make_unique<EditorEffectControl>(std::make_unique<FxGlyphView>(FxGlyph::moreHoriz, 18.0f, juce::Colour(0xFFF4F4F4)), o);
    menuButton->setComponentID(menuNames.button);
    menuButton->setTooltip(o.label);
    host.addAndMakeVisible(*menuButton);

    auto body = std::make_unique<PartsMenuBody>();
    EditorEffectControl::Options closeOptions;
    closeOptions.label = ui::tr("Close");
    closeOptions.onTap = [this] { state.closeMenu(); };
    auto close = std::make_unique<EditorEffectControl>(std::make_unique<ui::KitIconView>(ui::KitIcon::close, 14.0f, juce::Colour(0xFFF4F4F4)), closeOptions);
    close->setComponentID(menuNames.close);
    close->setTooltip(closeOptions.label);
    body->rows.push_back(std::make_unique<PartsMenuHeader>(ui::tr(menuNames.title), std::move(close)));
    // The order matters: sync() turns a control's position in actions back into a
    // RowEffectsMenuAction by a plain cast. Entries therefore have to stand in the order of the
    // enum's values, starting at zero, or a row would run another row's action.
    const std::pair<RowEffectsMenuAction, const char*> entries[] { { RowEffectsMenuAction::copy, "copy" },
                                                                   { RowEffectsMenuAction::paste, "paste" },
                                                                   { RowEffectsMenuAction::clear, "clear" } };
    for (const auto& [action, key] : entries)
    {
        const auto label = ui::tr(action == RowEffectsMenuAction::copy ? "Copy effects" : action == RowEffectsMenuAction::paste ? "Paste effects" : "Clear effects");
        EditorEffectControl::Options a;
        a.label = label;
        a.radius = 10.0f;
        auto control = std::make_unique<EditorEffectControl>(std::make_unique<ui::KitText>(label, EditorPanelAction::textStyle()), a);
        control->setComponentID(menuNames.actionPrefix + key);
        // A non-owning pointer, taken before the control moves into the body. The body, and
        // through it the control, ends up owned by menuReveal, so these pointers are valid just as
        // long as the reveal is.
        actions.push_back(control.get());
        body->rows.push_back(std::move(control));
    }
    for (auto& rowView : body->rows)
        body->addAndMakeVisible(*rowView);
    constexpr float menuRadius = 18.0f;
    auto surface = std::make_unique<EditorToolbarSurface>(std::move(body), 0.2f, menuRadius);
    surface->setComponentID(menuNames.panel);
    menuReveal = std::make_unique<EditorEffectMenuReveal>(std::move(surface), menuNames.width, menuRadius);
    host.addAndMakeVisible(*menuReveal);
}

EffectChainMenu::~EffectChainMenu()
{
    // Deleting the reveal also deletes the body and the action controls, so the pointers in
    // actions must not be used from here on.
    menuReveal.reset();
    menuButton.reset();
}

void EffectChainMenu::sync()
{
    menuButton->setVisible(true);
    // The options are copied, one field is changed and the whole set is handed back, so the label,
    // size and tap handler given in the constructor are kept.
    auto o = menuButton->getOptions();
    o.selected = state.isMenuOpen();
    menuButton->update(o);
    for (std::size_t i = 0; i < actions.size(); ++i)
    {
        // Two separate questions are put to the state: whether the action is offered decides if
        // the row shows, and whether it is enabled decides if a tap does anything. A row can thus
        // be visible with an empty handler.
        const auto action = static_cast<RowEffectsMenuAction>(i);
        actions[i]->setVisible(state.offersMenuAction(action));
        auto a = actions[i]->getOptions();
        a.onTap = state.menuActionEnabled(action) ? std::function<void()>([this, action] { async::runDetached(state.handleMenuAction(action)); })
                                                  : std::function<void()>();
        actions[i]->update(a);
    }
    // Visibility may just have changed, and that alone does not lay out the parent. Without this
    // call a newly hidden row would leave a hole in the menu.
    if (! actions.empty() && actions.front()->getParentComponent() != nullptr)
        actions.front()->getParentComponent()->resized();
    menuReveal->setOpen(state.isMenuOpen());
    // The false keeps the reveal from taking keyboard focus when it is raised above its siblings.
    menuReveal->toFront(false);
}

// ---- The open page

EffectPageHolder::EffectPageHolder(juce::Component& h, RowEffectsPanelState& s, MixChangeHighlighter* mix) : host(h), state(s), highlighter(mix) {}

EffectPageHolder::~EffectPageHolder() { reset(); }

// Cancelling comes first, so hooks still held by an open dialog are dead before the page they came
// from is deleted. The halo owns the page, hence shownPage is cleared with it; the two are null or
// set together, which setBounds() relies on.
void EffectPageHolder::reset()
{
    pageAlive.cancel();
    halo.reset();
    shownPage = nullptr;
    haloKey.clear();
}

void EffectPageHolder::setBounds(juce::Rectangle<int> area)
{
    // The page gets at least its preferred height and may reach below the area. With an area of
    // 400 by 300, a preferred height of 520 gives 400 by 520, and one of 200 gives 400 by 300.
    if (halo != nullptr)
        halo->setBounds(area.withHeight(std::max(area.getHeight(), juce::roundToInt(shownPage->getPreferredHeight(static_cast<float>(area.getWidth()))))));
}

void EffectPageHolder::show(const std::vector<std::string>& extraKeys)
{
    // An effect must be open when this is called, since the optional is read without a check. An
    // index outside the list of names is tolerated and gives an empty name.
    const auto index = *state.openEffectIndex();
    const auto& names = state.effectNames();
    const auto name = index >= 0 && index < static_cast<std::int64_t>(names.size()) ? names[static_cast<std::size_t>(index)] : std::string();
    auto keys = state.effectHaloKeys(index, name);
    keys.insert(keys.end(), extraKeys.begin(), extraKeys.end());
    // Made anew with other halos, or when its effect left its place under a held press.
    std::string key = std::to_string(state.paramPage().page().controlsGeneration) + '\n';
    // The line break after each key keeps different lists apart: "ab", "c" and "a", "bc" would
    // otherwise join to the same text and the page would not be remade.
    for (const auto& k : keys)
        key += k + '\n';
    if (halo == nullptr || key != haloKey)
    {
        // A dialog of the page may answer after the page or the whole panel
        // has gone: its edits then reach nothing.
        if (pageAlive.isCancelled())
            pageAlive = async::CancellationSource();
        // The hooks copy this token and test it before they touch this, because the holder may be
        // destroyed by then. A remake caused by changed keys keeps the same source; it is reset()
        // that cancels it, after which the next page needs the new source made above.
        const auto alive = pageAlive.token();
        EffectParamsPageActions a;
        a.back = [this, index] { state.returnToEffectsList(index); };
        auto& h = a.hooks;
        h.localChange = [this, alive](const std::string& n, const EncodableValue& v) {
            if (alive.isCancelled())
                return;
            // The index is looked up when the edit arrives, not when the page was made. If no
            // effect is open by then, the edit is dropped.
            if (const auto i = state.openEffectIndex())
                state.writeLocalParamValue(*i, n, v);
        };
        h.send = [this, alive](const std::string& n, const EncodableValue& v) {
            if (alive.isCancelled())
                return;
            if (const auto i = state.openEffectIndex())
                state.sendParamValue(*i, n, v);
        };
        h.commit = [this, alive](const std::string& n, const EncodableValue& before, const EncodableValue& after) {
            if (alive.isCancelled())
                return;
            if (const auto i = state.openEffectIndex())
                state.commitParamValue(*i, n, before, after);
        };
        h.readSliderDragStart = [this, alive] { return alive.isCancelled() ? std::nullopt : state.sliderDragStart(); };
        h.writeSliderDragStart = [this, alive](std::optional<double> v) {
            if (! alive.isCancelled())
                state.setSliderDragStart(v);
        };
        h.readFaderDragStart = [this, alive] { return alive.isCancelled() ? std::nullopt : state.faderDragStart(); };
        h.writeFaderDragStart = [this, alive](std::optional<double> v) {
            if (! alive.isCancelled())
                state.setFaderDragStart(v);
        };
        // After cancellation the readers answer with neutral values, tab 0 here and an empty
        // optional for the drag starts, so a late caller gets a valid result without reaching the
        // state.
        h.eqParametricTabIndex = [this, alive] { return alive.isCancelled() ? 0 : state.eqParametricTabIndex(); };
        h.setEqParametricTabIndex = [this, alive](int tab) {
            if (! alive.isCancelled())
                state.setEqParametricTabIndex(tab);
        };
        // After cancellation the body is never run, yet the caller receives a completed task and
        // its co_await simply continues.
        h.asOneUndoStep = [this, alive](std::string description, std::function<async::Task<>()> body) {
            return alive.isCancelled() ? async::Task<>::completed() : state.commitAsOneUndoStep(std::move(description), std::move(body));
        };
        if (state.offersAutomation())
            a.showAutomateMenu = [this](juce::Point<int> at, std::int64_t i, const std::string& effect, const std::vector<std::string>& haloKeys,
                                        const std::string& id, const std::string& n) { showAutomateMenu(at, i, effect, haloKeys, id, n); };
        auto made = std::make_unique<EffectParamsPage>(std::move(a), highlighter);
        // Taken before made is moved away below. Whichever branch follows, the pointer refers to
        // the page itself, not to the halo around it.
        shownPage = made.get();
        if (highlighter != nullptr)
        {
            std::vector<HaloKey> haloKeys;
            for (const auto& k : keys)
                if (const auto t = juce::String::fromUTF8(k.c_str()).trim(); t.isNotEmpty())
                    haloKeys.emplace_back(t);
            // Without a highlighter the page itself is stored in halo, so view() and setBounds()
            // work the same in both cases. Either assignment deletes the former view together with
            // its page.
            halo = std::make_unique<MultiHalo>(*highlighter, std::move(haloKeys), std::move(made), 12.0f);
        }
        else
            halo = std::move(made);
        haloKey = key;
        host.addAndMakeVisible(*halo);
    }
    // The model is filled on each call, also when the page was kept, so values, loading state and
    // tempo stay current without a remake.
    EffectParamsPageModel model;
    model.effectName = name;
    model.effectIndex = index;
    model.params = state.openEffectParams();
    model.loading = state.paramsLoading();
    model.paramsOnly = state.inputs().paramsOnly;
    // The master chain's core runs as row 0: its page keeps the master's halo scope and keys.
    model.row = state.scope().isMaster() ? std::nullopt : std::optional<std::int64_t>(state.inputs().rowIndex);
    model.tempoBpm = state.inputs().tempoBpm;
    model.panel = &state;
    shownPage->show(std::move(model));
}

void EffectPageHolder::showAutomateMenu(juce::Point<int> screen, std::int64_t index, const std::string& effectName,
                                        const std::vector<std::string>& haloKeys, const std::string& parameterId, const std::string& parameterName)
{
    state.triggerHalos(haloKeys, std::chrono::milliseconds(320));
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
    auto* overlay = host.getTopLevelComponent();
    if (overlay == nullptr || overlay->getWidth() <= 0 || overlay->getHeight() <= 0)
        return;
    // A null source component tells JUCE that the point is in screen coordinates.
    const auto at = overlay->getLocalPoint(nullptr, screen).toFloat();
    const auto w = static_cast<float>(overlay->getWidth()), hgt = static_cast<float>(overlay->getHeight());
    // The position holds distances from the overlay's left, top, right and bottom edges, with the
    // top raised by 40 and all four kept inside the overlay. In an overlay of 1000 by 800, a press
    // at (300, 20) gives 300, 0, 700 and 780.
    EditorMenuPosition position { std::clamp(at.x, 0.0f, w), std::clamp(at.y - 40.0f, 0.0f, hgt), std::clamp(w - at.x, 0.0f, w),
                                  std::clamp(hgt - at.y, 0.0f, hgt) };
    EditorGlassMenuItem<std::string> item;
    item.value = "automate";
    item.height = 34.0f;
    item.child = [] { return std::make_unique<ui::KitText>(ui::tr("Automate"), EditorPopupButton::textStyle()); };
    // The host owns the state: while it lives, so does the state.
    showEditorGlassMenu<std::string>(host, { item }, position)
        .then([safe = juce::Component::SafePointer<juce::Component>(&host), s = &state, index, effectName, haloKeys, parameterId, parameterName](
                  std::optional<std::string> chosen) {
            // A dismissed menu gives an empty optional, which does not equal "automate". The host
            // is tested before the state pointer is used, and the callback holds copies and no
            // this, so the holder may be gone by now.
            if (chosen == std::string("automate") && safe != nullptr)
                async::runDetached(s->requestAutomation(index, effectName, haloKeys, parameterId, parameterName));
        });
}

} // namespace tramelo::widgets
