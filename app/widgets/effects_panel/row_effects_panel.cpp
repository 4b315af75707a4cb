/*
 * Hosts the effects of one row and switches between the chain of blocks, an effect's page, a
 * read-only view, a loading ring and a message. The view is not stored: mode() derives it from the
 * panel state on each call. Children send the user's actions to the state, the state answers
 * through rebuild(), and rebuild() creates what the mode needs, drops the rest, lays it out and
 * reports a new height after the next frame. The children refer to the state, so it has to exist
 * before the first rebuild and until they are gone.
 */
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
#include "app/widgets/effects_panel/effect_chain_panel_parts.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/effect_preset_strip.h"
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
std::vector<HaloKey> panelTrimmedKeys(std::initializer_list<std::string> texts)
{
    std::vector<HaloKey> keys;
    for (const auto& t : texts)
        keys.emplace_back(juce::String(t).trim());
    return keys;
}
} // namespace

RowEffectsPanel::RowEffectsPanel(RowEffectsPanelInputs inputs, MixChangeHighlighter* mixHighlighter) : highlighter(mixHighlighter)
{
    const auto scope = EffectChainScope::row(inputs.rowIndex);
    // Holds the two preset callbacks, which are moved into the dialogs below; it is not used again
    // afterwards.
    auto presets = effectPresetDialogs(*this);
    RowEffectsPanelDialogs dialogs { [this](const std::string& content) { return confirmDelete(juce::String::fromUTF8(content.c_str())); },
                                     [this](AddEffectDialogRequest request) { openAddEffect(std::move(request)); }, effectHaloFlasher(highlighter),
                                     std::move(presets.confirm), std::move(presets.showProgress) };
    panelState = std::make_unique<RowEffectsPanelState>(std::move(inputs), scope, std::move(dialogs), [this] { rebuild(); });
    // rebuild() reads panelState, so it can't run before the assignment above is complete. It
    // comes before start(), so the children exist when the state begins to report changes.
    rebuild();
    panelState->start();
    syncVisualsOnstage();
}

RowEffectsPanel::~RowEffectsPanel()
{
    // First, because the state's callbacks hold this panel and must not reach it while its
    // children are being torn down.
    panelState->dispose();
    // The pointer is null once the dialog has closed by itself; an open one is closed here, as its
    // request came from this panel's state.
    if (dialog != nullptr)
        ui::Route::popFrom(*dialog);
    chainMenu.reset();
    pageHolder.reset();
    chain.reset();
}

// Null when no dialog is open, and also when the one held is of another type.
AddEffectDialog* RowEffectsPanel::openDialog() const noexcept { return dynamic_cast<AddEffectDialog*>(dialog.getComponent()); }
EffectParamsPage* RowEffectsPanel::paramsPage() const noexcept { return pageHolder != nullptr ? pageHolder->page() : nullptr; }
EditorEffectMenuReveal* RowEffectsPanel::menu() const noexcept { return chainMenu != nullptr ? &chainMenu->reveal() : nullptr; }

void RowEffectsPanel::update(RowEffectsPanelInputs inputs) { panelState->update(std::move(inputs)); }

void RowEffectsPanel::setVisualsActive(bool active)
{
    visualsAllowed = active;
    syncVisualsOnstage();
}

// Reports visuals as on stage when they are allowed and the panel and each of its parents are
// visible; one hidden ancestor is enough to turn them off. The answer is a snapshot, so it has to
// be asked for again when visibility changes.
void RowEffectsPanel::syncVisualsOnstage()
{
    bool shown = visualsAllowed;
    for (const juce::Component* c = this; shown && c != nullptr; c = c->getParentComponent())
        shown = c->isVisible();
    panelState->setVisualsOnstage(shown);
}

async::Task<bool> RowEffectsPanel::confirmDelete(const juce::String& content) { return confirmEffectDelete(*this, content); }

void RowEffectsPanel::openAddEffect(AddEffectDialogRequest request) { dialog = openAddEffectDialog(*this, std::move(request)); }

// The order of the checks is the priority. A state that can't mutate gives readOnly even while it
// loads, and loading hides an open effect. With paramsOnly and no open effect the result is
// message; without paramsOnly the same case is chain.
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

// Empty in the other modes, so that a change in the effect names alone does not make rebuild()
// repaint the panel there.
juce::String RowEffectsPanel::message() const
{
    if (mode() != Mode::message)
        return {};
    return panelState->effectNames().empty() ? ui::tr("No effects on this row") : ui::tr("Select an effect");
}

void RowEffectsPanel::buildMenu()
{
    const auto r = panelState->inputs().rowIndex;
    // The row number is part of the menu's component names, so a menu is reused for its own row
    // and rebuilt for another.
    if (menuRow == r && chainMenu != nullptr)
        return;
    menuRow = r;
    const auto row = juce::String(r);
    // Dropped before the new one is made; a plain assignment would build the second menu in this
    // panel while the first was still there.
    chainMenu.reset();
    chainMenu = std::make_unique<EffectChainMenu>(*this, *panelState,
                                                  EffectChainMenuNames { "row_effects_menu_" + row, "row_effects_menu_panel_" + row, "row_effects_menu_close_" + row,
                                                                         "row_effects_menu_action_" + row + "_", "Row effects", static_cast<float>(menuWidth) });
}

// Can run many times a second, so each child is made just when it is missing or belongs to another
// row, and is otherwise updated in place. It must stay cheap and must give the same result when
// repeated.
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
        // The id carries the row, so a different id means the halo still listens to the old row's
        // keys and has to be made anew.
        if (highlighter != nullptr && (chainHalo == nullptr || chainHalo->getComponentID() != juce::String("row_fx_halo_" + r)))
        {
            auto frame = std::make_unique<juce::Component>();
            frame->setInterceptsMouseClicks(false, false);
            chainHalo = std::make_unique<MultiHalo>(*highlighter, panelTrimmedKeys({ "row:" + r + ":fx_list", "row:" + r + ":effects_panel" }), std::move(frame), 12.0f);
            chainHalo->setInterceptsMouseClicks(false, false);
            chainHalo->setComponentID("row_fx_halo_" + r);
            addAndMakeVisible(*chainHalo);
            // Adding puts a component in front, so the halo is moved back afterwards to lie under
            // the strip.
            chainHalo->toBehind(chain.get());
        }
        // The strip's constructor makes no blocks; this call fills a new strip and brings an
        // existing one up to date.
        chain->refresh();
    }
    else
    {
        // Leaving the chain discards the strip with its scroll position and a drag in progress;
        // coming back starts a new one.
        chain.reset();
        chainHalo.reset();
    }

    // In the other branch, reset() is the holder's own method, called through the arrow, and not
    // that of the unique_ptr. The holder itself stays for the next showPage().
    if (m == Mode::page)
        showPage();
    else if (pageHolder != nullptr)
        pageHolder->reset();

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
        // Given anew on each rebuild, so the view follows the values of an open effect while they
        // load or change.
        readOnly->show({ s.effectNames(), s.paramsLoading(), s.openEffectParams(), s.openEffectIndex() });
    }
    else
        readOnly.reset();

    if (deviceChain && s.offersPresets())
    {
        // Keyed by row, so a row that moved gets its strip anew.
        const auto prefix = "effect_preset_" + std::to_string(s.inputs().rowIndex) + "_";
        if (presets == nullptr || presets->getComponentID() != juce::String(prefix + "strip"))
        {
            presets = std::make_unique<EffectPresetStrip>(prefix, [this](const std::string& name) { async::runDetached(panelState->loadPreset(name)); });
            addAndMakeVisible(*presets);
        }
    }
    else
        presets.reset();

    // The menu exists just alongside the device chain. sync() runs on each rebuild, also when
    // buildMenu() kept the existing menu.
    if (deviceChain && s.offersMenu())
    {
        buildMenu();
        chainMenu->sync();
    }
    else
    {
        chainMenu.reset();
        menuRow = -1;
    }
    // Called directly, because children made above need bounds even though the panel's own size
    // has not changed, in which case JUCE would not call it.
    resized();
    // The panel itself paints just the ring and the message, which depend on these two values;
    // comparing them avoids a repaint for changes that the children draw.
    if (std::pair now { mode(), message() }; paintedFrom != now)
    {
        paintedFrom = std::move(now);
        repaint();
    }
    // The height after the frame this build is drawn in. Asking for that frame
    // redraws the whole window, so a build that left the layout as it was last
    // measured (a new visual frame, 60 times a second) asks for none.
    if (heightPending || measuredLayout == layoutNow())
        return;
    // At most one measurement is under way; further rebuilds before that frame rely on it, which
    // works because the callback measures when it runs.
    heightPending = true;
    // The panel can be destroyed before the frame comes, so the callback holds a SafePointer and
    // gives up when it is null.
    async::FrameScheduler::current().callAfterNextFrame([safe = juce::Component::SafePointer<RowEffectsPanel>(this)] {
        if (safe == nullptr)
            return;
        safe->heightPending = false;
        // Stored before the report, so that if reportHeight() leads to another rebuild, the layout
        // already counts as measured and no further frame is asked for.
        safe->measuredLayout = safe->layoutNow();
        safe->panelState->reportHeight(safe->measuredLayout->height);
    });
}

// Mode and width are part of the comparison, so a change in either leads to a new report even when
// the height comes out the same.
RowEffectsPanel::MeasuredLayout RowEffectsPanel::layoutNow() const { return { mode(), getWidth(), contentHeight() }; }

void RowEffectsPanel::showPage()
{
    if (pageHolder == nullptr)
        pageHolder = std::make_unique<EffectPageHolder>(*this, *panelState, highlighter);
    const auto r = std::to_string(panelState->inputs().rowIndex);
    // The keys are passed on each call and not just at creation, so the page's halo follows the
    // row when its index changes.
    pageHolder->show({ "row:" + r + ":fx_list", "row:" + r + ":fx_params" });
}

// The height the panel asks for, not the one it has. It uses the current width, as the page and
// the read-only view have heights that depend on it, and the result does not fall below minHeight.
double RowEffectsPanel::contentHeight() const
{
    const auto minimum = panelState->inputs().minHeight;
    double h = minimum;
    switch (mode())
    {
        case Mode::chain:
            // Header, gap and the strip's 144 px, whatever the number of effects, since the chain
            // scrolls sideways.
            h = panelState->inputs().deviceLayout ? headerHeight + headerGap + RowDeviceChainStrip::areaHeight : minimum;
            break;
        case Mode::page:
            h = paramsPage() != nullptr ? paramsPage()->getPreferredHeight(static_cast<float>(getWidth())) : minimum;
            break;
        case Mode::readOnly:
        case Mode::inspection:
            // Falls back to the minimum while the child does not exist yet, which can happen when
            // the mode has changed but rebuild() has not run.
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
        // JUCE measures these angles clockwise from the top, so 1.5 pi draws three quarters of the
        // ring and leaves the upper left quarter open.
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

// Places whichever children exist; each may be null, depending on the mode. The chain's part cuts
// pieces off b from top to bottom, so its steps can't be swapped.
void RowEffectsPanel::resized()
{
    auto b = getLocalBounds();
    if (readOnly != nullptr)
        readOnly->setBounds(b);
    if (pageHolder != nullptr)
        pageHolder->setBounds(b);
    if (chain != nullptr)
    {
        const bool menuShown = chainMenu != nullptr && panelState->isMenuOpen();
        // The menu button takes 44 px from the right first, as a 32 by 28 button in their middle,
        // and the preset strip then gets what is left of the header.
        auto top = b.removeFromTop(headerHeight);
        if (chainMenu != nullptr)
            chainMenu->button().setBounds(top.removeFromRight(44).withSizeKeepingCentre(32, 28));
        if (presets != nullptr)
            presets->setBounds(top.withTrimmedLeft(2));
        b.removeFromTop(headerGap);
        // With the menu open the strip gives up 225 px on its right: of 600 px it keeps 375. The
        // halo gets the same area, so it frames the strip as shown.
        const auto width = RowDeviceChainStrip::areaWidthFor(b.getWidth(), menuShown);
        const auto area = b.removeFromTop(RowDeviceChainStrip::areaHeight).withWidth(width);
        chain->setBounds(area);
        if (chainHalo != nullptr)
            chainHalo->setBounds(area);
    }
    // Measured from the full bounds again, as b has lost its header and strip by now.
    if (chainMenu != nullptr)
        // Under the menu button, which stays shown and selected while the menu is open.
        chainMenu->reveal().setBounds(getLocalBounds().removeFromRight(menuWidth).withTrimmedTop(headerHeight).removeFromTop(EffectChainMenu::surfaceHeight));
}

} // namespace tramelo::widgets
