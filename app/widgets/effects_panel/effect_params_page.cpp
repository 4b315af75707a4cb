/*
 * Turns each new page model into child views and keeps as many of the existing ones as it can.
 * show stores the model, then settles the dedicated layout or visual, the header and the editor
 * list in that order, since the later steps ask whether a layout exists. Header, layout and visual
 * are each kept while a text key stays the same, and editor rows are matched by parameter key and
 * kind, so a control in use survives an ordinary value update. Edits leave through hooks shared by
 * pointer with the controls. Replaced views are taken off the page at once but destroyed on a
 * later turn. A single routine both measures and places everything.
 */
#include "app/widgets/effects_panel/effect_params_page.h"

#include "embedding/common/required_services.h"
#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/choice_controls.h"
#include "app/widgets/effects_panel/effect_params_header.h"
#include "app/widgets/effects_panel/param_row_editors.h"
#include "app/widgets/multi_halo.h"
#include "embedding/async/scheduler.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo::widgets
{
using embedding::EncodableValue;

namespace
{
// Converts the texts to halo keys; those that are blank after trimming are dropped. If none
// remain, Automatable adds no halo.
std::vector<HaloKey> pageHaloKeys(const std::vector<std::string>& texts)
{
    std::vector<HaloKey> keys;
    for (const auto& t : texts)
        if (const auto k = juce::String::fromUTF8(t.c_str()).trim(); k.isNotEmpty())
            keys.emplace_back(k);
    return keys;
}

std::string namesOf(const std::vector<ParameterDescription>& params)
{
    std::string joined;
    // The line break after each name keeps different lists apart: "ab", "c" gives "ab\nc\n" while
    // "a", "bc" gives "a\nbc\n".
    for (const auto& d : params)
        joined += parameterName(d) + '\n';
    return joined;
}

EncodableValue realValue(double v) { return EncodableValue(v); }
} // namespace

EffectParamsPage::Automatable::Automatable(std::unique_ptr<juce::Component> control, std::vector<HaloKey> keys, MixChangeHighlighter* highlighter,
                                           float radius, Secondary s)
    : inner(control.get()), onSecondary(std::move(s)), listener(*this)
{
    if (highlighter != nullptr && ! keys.empty())
        body = std::make_unique<MultiHalo>(*highlighter, std::move(keys), std::move(control), radius);
    else
        body = std::move(control);
    addAndMakeVisible(*body);
    // The true also delivers events from nested children; without it a press on a slider or button
    // inside the control would not arrive here.
    addMouseListener(&listener, true);
}

EffectParamsPage::Automatable::~Automatable() { removeMouseListener(&listener); }

void EffectParamsPage::Automatable::handlePointerDown(const juce::MouseEvent& e)
{
    // Other presses are left to the control. Without a callback a secondary press does nothing
    // here either.
    if (e.mods.isPopupMenu() && onSecondary)
        onSecondary(e.getScreenPosition());
}

// One row of the editor list, with what is needed to decide whether it can stay. update holds a
// plain pointer to the control inside view, so it must not be called once view has been retired.
struct EffectParamsPage::Entry
{
    std::string key;
    ParamEditorKind kind;
    // The description last shown, compared with the incoming one so that an equal one leaves the
    // control untouched.
    ParameterDescription shown;
    std::unique_ptr<juce::Component> view;
    // Takes a changed description in place; false when the control must be made again.
    std::function<bool(const ParameterDescription&)> update;
    // Free space on every side of the view, counted by layoutHeights in both the width and the
    // height of the row.
    float padding = 0.0f;
    // The tempo it was shown at: the delay row's division follows it, though its description does not carry it.
    double tempo = 0.0;
};

EffectParamsPage::EffectParamsPage(EffectParamsPageActions a, MixChangeHighlighter* h, const EffectPagePartRegistry& r)
    : actions(std::move(a)), highlighter(h), registry(r)
{
    const auto& k = actions.hooks;
    // Lists the hooks that are called later without a test. showAutomateMenu is not among them,
    // because wrap checks it and goes without a menu when it is empty.
    requireServices("The effect parameter page",
                    { { static_cast<bool>(actions.back), "back" },
                      { static_cast<bool>(k.localChange), "localChange" },
                      { static_cast<bool>(k.send), "send" },
                      { static_cast<bool>(k.commit), "commit" },
                      { static_cast<bool>(k.readSliderDragStart), "readSliderDragStart" },
                      { static_cast<bool>(k.writeSliderDragStart), "writeSliderDragStart" },
                      { static_cast<bool>(k.readFaderDragStart), "readFaderDragStart" },
                      { static_cast<bool>(k.writeFaderDragStart), "writeFaderDragStart" },
                      { static_cast<bool>(k.eqParametricTabIndex), "eqParametricTabIndex" },
                      { static_cast<bool>(k.setEqParametricTabIndex), "setEqParametricTabIndex" },
                      { static_cast<bool>(k.asOneUndoStep), "asOneUndoStep" } });
    // Lets a dedicated layout give its own controls the same halo and secondary press as the
    // editor list. It captures the page, so it may be called only while the page lives.
    actions.hooks.wrapAutomatable = [this](std::unique_ptr<juce::Component> control, const ParameterDescription& d) {
        return wrap(std::move(control), d, 10.0f);
    };
    // Copied after wrapAutomatable is set, so both sets of hooks carry it.
    sharedHooks = std::make_shared<const EffectPageEditHooks>(actions.hooks);
}

EffectParamsPage::~EffectParamsPage() = default;

// Row 3 gives "row:3" and a page without a row gives "master", so the same effect index in two
// places does not share a halo.
std::string EffectParamsPage::haloScope() const { return current.row ? "row:" + std::to_string(*current.row) : "master"; }

float EffectParamsPage::sideInset() const noexcept { return current.paramsOnly ? 6.0f : 8.0f; }

// Takes ownership and detaches the view now, so it is neither drawn nor laid out any more. Null is
// accepted, which lets callers retire a part without asking whether there is one.
void EffectParamsPage::retire(std::unique_ptr<juce::Component> child)
{
    if (child == nullptr)
        return;
    removeChildComponent(child.get());
    child->setVisible(false);
    // The control may be inside its own callback: it goes on a later turn.
    async::Scheduler::current().post([gone = std::shared_ptr<juce::Component>(std::move(child))] {});
}

// The only way a new state reaches the page. May be called on every value change: what still
// matches is updated in place.
void EffectParamsPage::show(EffectParamsPageModel next)
{
    // Must be worked out before the model is moved in, as it compares the new one with the current
    // one. A change of the loading state counts too, so the rows go when loading begins.
    const bool effectChanged = next.effectIndex != current.effectIndex || next.effectName != current.effectName || next.row != current.row
                               || next.loading != current.loading;
    current = std::move(next);
    if (effectChanged)
    {
        // Another effect's controls share no keys with these.
        for (auto& e : entries)
            retire(std::move(e->view));
        entries.clear();
    }
    if (current.loading)
    {
        retire(std::move(head));
        retire(std::unique_ptr<juce::Component>(visualPart.release()));
        retire(std::unique_ptr<juce::Component>(layoutPart.release()));
        // With the keys emptied, the first model after loading differs from them and builds the
        // header and any layout or visual anew.
        headKey.clear();
        visualKey.clear();
        layoutKey.clear();
    }
    else
    {
        // The layout first: whether the header has Reset is the layout's.
        showVisual();
        showHeader();
        showEditors();
    }
    // Called directly because a changed set of children needs placing even when the page's own
    // size stays the same.
    resized();
    // Only the loading ring is the page's own; its children repaint what changed.
    if (effectChanged)
        repaint();
}

void EffectParamsPage::showHeader()
{
    // Reset only with a layout that resets: a page that fell back to the
    // editor list has the information button, never a Reset that does nothing.
    const bool reset = layoutPart != nullptr && layoutPart->hasReset();
    // The information button is fitted to the parameters once: a new set of names makes a new header.
    const auto key = std::to_string(current.effectIndex) + '\n' + current.effectName + '\n' + (reset ? "reset\n" : "info\n") + namesOf(current.params);
    // Values are not part of the key, so moving a slider keeps the header; another effect, a
    // gained or lost Reset, or a changed name or order of parameters replaces it.
    if (head != nullptr && key == headKey)
        return;
    retire(std::move(head));
    headKey = key;
    std::unique_ptr<juce::Component> trailing;
    std::function<void()> onReset;
    if (reset)
        onReset = [this] {
            // A header with Reset is made again whenever its layout goes.
            if (layoutPart != nullptr)
                layoutPart->reset();
        };
    else
        trailing = buildEffectInfoButton(current.effectName, current.params);
    // Back is reached through the page at the time of the press instead of being copied into the
    // header.
    head = buildFxParamsHeader([this] { actions.back(); }, current.effectName, std::move(onReset), std::move(trailing));
    addAndMakeVisible(*head);
    ++made;
}

// Settles which special view the page has. A dedicated layout comes first and rules out a visual;
// with neither, the page has just its header and editors.
void EffectParamsPage::showVisual()
{
    // Points at the page's own parameter list, whose contents the next show replaces. A kept part
    // therefore gets a fresh context through its show call on each update.
    const auto context = EffectPageContext { current.effectName, current.effectIndex, &current.params, current.panel, current.tempoBpm, haloScope() };
    // A layout is wanted only when there are parameters, the effect has a dedicated one and the
    // registry can supply it. Otherwise the wanted key is empty, and a layout from before is
    // retired below.
    const auto* layoutFactory = current.params.empty() || ! hasDedicatedLayout(current.effectName) ? nullptr : registry.layout(current.effectName);
    const auto wantedLayout = layoutFactory != nullptr ? current.effectName + '\n' + std::to_string(current.effectIndex) : std::string();
    if (wantedLayout != layoutKey)
    {
        retire(std::unique_ptr<juce::Component>(layoutPart.release()));
        // Recorded even if the factory then returns null, so the attempt is not repeated at every
        // update. The page goes on with the visual and the editor list in that case.
        layoutKey = wantedLayout;
        if (layoutFactory != nullptr)
        {
            layoutPart = (*layoutFactory)(context);
            if (layoutPart != nullptr)
            {
                addAndMakeVisible(*layoutPart);
                ++made;
            }
        }
    }
    if (layoutPart != nullptr)
        layoutPart->show(context, actions.hooks);

    // Asked after the layout is settled: a layout makes the kind none, which empties the wanted
    // key and retires a visual that was there.
    const auto kind = layoutPart != nullptr ? EffectPageVisualKind::none : effectPageVisualKind(current.effectName, ! current.params.empty());
    const auto* visualFactory = kind == EffectPageVisualKind::none ? nullptr : registry.visual(kind);
    // The kind is part of the key because it also depends on whether there are parameters, so it
    // can change while the effect stays the same.
    const auto wantedVisual = visualFactory != nullptr ? std::to_string(static_cast<int>(kind)) + '\n' + current.effectName + '\n'
                                                             + std::to_string(current.effectIndex)
                                                       : std::string();
    if (wantedVisual != visualKey)
    {
        retire(std::unique_ptr<juce::Component>(visualPart.release()));
        visualKey = wantedVisual;
        if (visualFactory != nullptr)
        {
            visualPart = (*visualFactory)(context);
            if (visualPart != nullptr)
            {
                addAndMakeVisible(*visualPart);
                ++made;
            }
        }
    }
    if (visualPart != nullptr)
        visualPart->show(context);
}

// Binds the shared hooks to one parameter name and turns the editors' plain numbers into engine
// values. The callbacks hold the hooks by shared pointer and the name by value, and do not refer
// to the page.
ParamEditorCallbacks EffectParamsPage::callbacksFor(const std::string& name)
{
    // Copies: a dialog may answer after the page is gone.
    const auto k = sharedHooks;
    ParamEditorCallbacks c;
    c.commit = [k, name](double start, double end) { k->commit(name, realValue(start), realValue(end)); };
    c.readDragStart = k->readSliderDragStart;
    c.writeDragStart = k->writeSliderDragStart;
    c.localChange = [k, name](double v) { k->localChange(name, realValue(v)); };
    c.send = [k, name](double v) { k->send(name, realValue(v)); };
    return c;
}

// Gives a control its halo, its secondary press and an identity. Effect index and name are
// captured as they are now, so the menu opens for the effect the control was made for.
std::unique_ptr<juce::Component> EffectParamsPage::wrap(std::unique_ptr<juce::Component> control, const ParameterDescription& d, float radius)
{
    const auto name = automatableParamName(d);
    const auto id = automatableParamId(d);
    const auto haloKeys = paramHaloKeys(haloScope(), current.effectIndex, name);
    Automatable::Secondary secondary;
    // Left empty when no menu is supplied, and the wrapper then ignores secondary presses.
    if (actions.showAutomateMenu)
        secondary = [this, index = current.effectIndex, effect = current.effectName, haloKeys, id, name](juce::Point<int> at) {
            actions.showAutomateMenu(at, index, effect, haloKeys, id, name);
        };
    auto wrapped = std::make_unique<Automatable>(std::move(control), pageHaloKeys(haloKeys), highlighter, radius, std::move(secondary));
    wrapped->setComponentID(automatableParamKey(current.row, current.effectIndex, current.effectName, name));
    return wrapped;
}

// Makes the bare control for a description and fills update with the way to refresh it. A case
// that cannot show the value it is given breaks out of the switch and ends in the read-only row,
// so the result is never null.
std::unique_ptr<juce::Component> EffectParamsPage::makeControl(const ParameterDescription& d, ParamEditorKind kind,
                                                              std::function<bool(const ParameterDescription&)>& update)
{
    const auto name = parameterName(d);
    const auto hooks = sharedHooks;
    switch (kind)
    {
        case ParamEditorKind::delayTime:
        {
            auto pick = [this](const std::vector<std::string>& choices, const std::string& now, const juce::String& title) {
                return showTrameloChoiceDialog(choices, *this, now, title);
            };
            auto editor = std::make_unique<DelayTimeParamEditor>(d, current.tempoBpm, callbacksFor(name), std::move(pick));
            update = [e = editor.get(), this](const ParameterDescription& next) {
                // The tempo goes in first, so the description is then shown against the current
                // one.
                e->setTempo(current.tempoBpm);
                return e->showDescription(next);
            };
            return editor;
        }
        case ParamEditorKind::gainVolume:
        {
            auto editor = std::make_unique<GainVolumeParamEditor>(d, callbacksFor(name), showGainPercentDialog);
            update = [e = editor.get()](const ParameterDescription& next) { return e->showDescription(next); };
            return editor;
        }
        case ParamEditorKind::pitchShift:
        {
            // Keeps the prefixes of different pages apart: effect 1 on row 2 gives
            // "pitch_row_2_1_", and on the master "pitch_master_1_".
            const auto prefix = current.row ? "pitch_row_" + std::to_string(*current.row) + "_" + std::to_string(current.effectIndex) + "_"
                                            : "pitch_master_" + std::to_string(current.effectIndex) + "_";
            auto editor = std::make_unique<PitchShiftParamEditor>(d, callbacksFor(name), prefix);
            update = [e = editor.get()](const ParameterDescription& next) { return e->showDescription(next); };
            return editor;
        }
        case ParamEditorKind::slider:
        {
            auto editor = buildGenericFloatParamEditor(current.effectName, d, callbacksFor(name));
            if (editor == nullptr)
                break;
            update = [e = editor.get()](const ParameterDescription& next) { return e->showDescription(next); };
            return editor;
        }
        case ParamEditorKind::toggle:
        {
            // The row needs a truth value; a description that carries any other kind is shown as
            // text instead.
            if (! parameterEntry(d, "value").is<bool>())
                break;
            auto row = std::make_unique<ParamSwitchRow>(current.effectName, d, [hooks, name](bool before, bool after) {
                // The same order as for a choice below: the local state first, then the engine,
                // then the undo step with the value before and after.
                hooks->localChange(name, EncodableValue(after));
                hooks->send(name, EncodableValue(after));
                hooks->commit(name, EncodableValue(before), EncodableValue(after));
            });
            update = [r = row.get()](const ParameterDescription& next) { return r->showDescription(next); };
            return row;
        }
        case ParamEditorKind::modeChips:
        case ParamEditorKind::choiceTile:
        {
            const auto& value = parameterEntry(d, "value");
            if (! value.is<std::string>())
                break;
            const auto choices = extractChoiceValues(d);
            const auto now = value.as<std::string>();
            // A pick of the current text still sends; only a change is an undo step.
            auto apply = [hooks, name, now](const std::string& picked) {
                hooks->localChange(name, EncodableValue(picked));
                hooks->send(name, EncodableValue(picked));
                if (picked != now)
                    hooks->commit(name, EncodableValue(now), EncodableValue(picked));
            };
            // The callbacks hold the current text as it was when they were made. Asking for a new
            // control at each changed description keeps that text from going stale.
            update = [](const ParameterDescription&) { return false; };
            // Shown in the user's words; what is picked goes on as the engine's text.
            ChoiceText shown = [effect = current.effectName](const std::string& choice) { return shownParamText(effect, choice); };
            const auto shownName = shownParamText(current.effectName, name);
            if (kind == ParamEditorKind::modeChips)
                return buildDegradeModeSelectorTile(
                    choices, shownName,
                    [apply, now](const std::string& chip) {
                        // Unlike the dialog, a press on the chip already chosen does nothing at
                        // all.
                        if (chip != now)
                            apply(chip);
                    },
                    current.effectName == "Dynamic Softener", now, shown);
            // Built with empty options first, because the tap handler needs the finished tile as
            // the dialog's context; the options are then read back, completed and applied.
            auto tile = buildTrameloChoiceSettingTile(shownName.toStdString(), {}, shown(now).toStdString());
            auto* raw = tile.get();
            auto options = tile->getOptions();
            options.onTap = [this, raw, choices, now, shownName, shown, apply] {
                // The answer comes later. An empty one, or one that arrives after the page is
                // gone, changes nothing.
                showTrameloChoiceDialog(choices, *raw, now, choiceDialogTitle(shownName), shown)
                    .then([safe = juce::Component::SafePointer<EffectParamsPage>(this), apply](std::optional<std::string> picked) {
                        if (picked && safe != nullptr)
                            apply(*picked);
                    });
            };
            tile->update(options);
            return tile;
        }
        case ParamEditorKind::readOnly: break;
    }
    // A description this control cannot show: its value as text.
    auto row = std::make_unique<ParamReadOnlyRow>(current.effectName, d);
    update = [r = row.get()](const ParameterDescription& next) { return r->showDescription(next); };
    return row;
}

// Matches the old rows to the new descriptions and rebuilds the list in the order of the
// parameters. Expects the layout to be settled already, since a dedicated layout replaces the
// whole list.
void EffectParamsPage::showEditors()
{
    if (layoutPart != nullptr)
    {
        for (auto& e : entries)
            retire(std::move(e->view));
        entries.clear();
        return;
    }
    std::vector<std::unique_ptr<Entry>> next;
    next.reserve(current.params.size());
    for (const auto& d : current.params)
    {
        const auto kind = paramEditorKind(current.effectName, d);
        const auto key = automatableParamKey(current.row, current.effectIndex, current.effectName, automatableParamName(d));
        // A parameter whose kind has changed finds no match and gets a new control; its old one is
        // retired with the leftovers.
        auto found = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e != nullptr && e->key == key && e->kind == kind; });
        if (found != entries.end())
        {
            // Leaves a null in the old list, which the search skips. Two descriptions with the
            // same key thus take two different old rows, or the second gets a new one.
            auto entry = std::move(*found);
            // The delay row also depends on the tempo: going from 120 to 125 with an equal
            // description still has to update it.
            const bool unchanged = entry->shown == d && (kind != ParamEditorKind::delayTime || entry->tempo == current.tempoBpm);
            // update runs only when something differs. This matters for choices, whose update
            // always refuses and would otherwise remake them at every show.
            if (unchanged || entry->update(d))
            {
                entry->shown = d;
                entry->tempo = current.tempoBpm;
                next.push_back(std::move(entry));
                continue;
            }
            retire(std::move(entry->view));
        }
        auto entry = std::make_unique<Entry>();
        entry->key = key;
        entry->kind = kind;
        entry->shown = d;
        entry->tempo = current.tempoBpm;
        auto control = makeControl(d, kind, entry->update);
        const bool choice = kind == ParamEditorKind::choiceTile || kind == ParamEditorKind::modeChips;
        entry->padding = choice ? 4.0f : 0.0f;
        entry->view = wrap(std::move(control), d, 10.0f);
        addAndMakeVisible(*entry->view);
        ++made;
        next.push_back(std::move(entry));
    }
    // What is still in the old list belongs to parameters that are gone or have changed kind.
    for (auto& e : entries)
        if (e != nullptr)
            retire(std::move(e->view));
    entries = std::move(next);
}

// The wrapped views in display order, empty with a dedicated layout. The page owns them, and a
// later show may retire them.
std::vector<juce::Component*> EffectParamsPage::controls() const
{
    std::vector<juce::Component*> out;
    for (const auto& e : entries)
        out.push_back(e->view.get());
    return out;
}

juce::Component* EffectParamsPage::control(const std::string& identityKey) const
{
    for (const auto& e : entries)
        if (e->key == identityKey)
            return &static_cast<Automatable&>(*e->view).control();
    return nullptr;
}

namespace
{
// A control that does not depend on the width is taken at the height it already has.
float preferredOf(juce::Component& c, float width)
{
    if (auto* p = dynamic_cast<ui::PreferredHeight*>(&c))
        return p->getPreferredHeight(width);
    return static_cast<float>(c.getHeight());
}
} // namespace

// Walks down the page once, adding up heights, and sets bounds only when place is true. Measuring
// and placing share these steps, so the height reported is the height used.
float EffectParamsPage::layoutHeights(float width, bool place)
{
    if (current.loading)
        return loadingHeight;
    const auto side = sideInset();
    const auto inner = std::max(0.0f, width - 2.0f * side);
    float y = 4.0f;
    // The inset counts on all four sides: a choice 40 high with an inset of 4 takes 48 of the
    // page, starts 4 lower and is 8 narrower than the other rows.
    const auto put = [&](juce::Component& c, float h, float inset = 0.0f) {
        if (place)
            c.setBounds(juce::Rectangle<float>(side + inset, y + inset, inner - 2.0f * inset, h).toNearestInt());
        y += h + 2.0f * inset;
    };
    if (head != nullptr)
    {
        put(*head, head->getPreferredHeight(inner));
        y += headerGap;
    }
    // No gap follows, as a page with a layout has neither a visual nor editor rows below it.
    if (layoutPart != nullptr)
        put(*layoutPart, layoutPart->getPreferredHeight(inner));
    if (visualPart != nullptr)
    {
        // A reduction meter gets its gap above and below, other visuals only the one below.
        const bool meter = effectPageVisualKind(current.effectName, ! current.params.empty()) == EffectPageVisualKind::reductionMeter;
        if (meter)
            y += meterGap;
        put(*visualPart, visualPart->getPreferredHeight(inner));
        y += meter ? meterGap : visualGap;
    }
    for (std::size_t i = 0; i < entries.size(); ++i)
    {
        auto& e = *entries[i];
        auto& control = static_cast<Automatable&>(*e.view).control();
        if (i > 0)
            y += editorGap;
        // Height is asked of the control inside the wrapper, at the width left after the padding,
        // since that is the width it will be given.
        put(*e.view, preferredOf(control, inner - 2.0f * e.padding), e.padding);
    }
    return y + 4.0f;
}

// The cast is sound because without placing the shared routine sets no bounds and changes no
// member of the page.
float EffectParamsPage::getPreferredHeight(float width) const { return const_cast<EffectParamsPage*>(this)->layoutHeights(width, false); }

void EffectParamsPage::resized() { layoutHeights(static_cast<float>(getWidth()), true); }

void EffectParamsPage::paint(juce::Graphics& g)
{
    if (! current.loading)
        return;
    // The spinner in the theme's primary colour; still, as the page repaints only when its state changes.
    const auto c = getLocalBounds().toFloat().withHeight(loadingHeight).getCentre();
    g.setColour(juce::Colour(0xFF4FA3FF));
    juce::Path arc;
    // One and a half pi is three quarters of a circle; the open quarter makes it read as a
    // spinner.
    arc.addCentredArc(c.x, c.y, 12.0f, 12.0f, 0.0f, 0.0f, juce::MathConstants<float>::pi * 1.5f, true);
    g.strokePath(arc, juce::PathStrokeType(3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tramelo::widgets
