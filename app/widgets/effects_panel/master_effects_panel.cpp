/*
 * Shows the master effect chain in one of four modes, and creates or drops child widgets so that
 * those of the current mode exist. The constructor hands rebuild to MasterEffectsPanelState as its
 * change callback, so state changes come back as a new pass over the widgets. Each pass asks
 * mode() once, keeps a widget that still fits, drops one that does not, and ends in resized(). The
 * widgets hold references into the state, so the destructor disposes the state and then takes them
 * down while the state object still exists.
 */
#include "app/widgets/effects_panel/master_effects_panel.h"

#include "app/helpers/mix_change_highlighter.h"
#include "app/widgets/editor_panel_ui.h"
#include "app/widgets/effects_panel/add_effect_dialog.h"
#include "app/widgets/effects_panel/effect_chain_panel_parts.h"
#include "app/widgets/effects_panel/effect_params_page.h"
#include "app/widgets/effects_panel/effect_preset_strip.h"
#include "app/widgets/effects_panel/effects_inspection.h"
#include "app/widgets/effects_panel/master_effects_list.h"
#include "app/widgets/effects_panel/param_page_loader.h"
#include "app/ui/route.h"
#include "embedding/async/run_detached.h"

namespace tramelo::widgets
{

// The state is created first because rebuild reads it. The first rebuild gives the panel its
// widgets before start() sets the loads going, and their results arrive through the same callback.
MasterEffectsPanel::MasterEffectsPanel(MasterEffectsPanelInputs inputs, MixChangeHighlighter* mixHighlighter) : highlighter(mixHighlighter)
{
    setComponentID("master_effects_panel");
    auto presets = effectPresetDialogs(*this);
    RowEffectsPanelDialogs dialogs { [this](const std::string& content) { return confirmEffectDelete(*this, juce::String::fromUTF8(content.c_str())); },
                                     [this](AddEffectDialogRequest request) { dialog = openAddEffectDialog(*this, std::move(request)); },
                                     effectHaloFlasher(highlighter),
                                     std::move(presets.confirm), std::move(presets.showProgress) };
    panelState = std::make_unique<MasterEffectsPanelState>(std::move(inputs), std::move(dialogs), [this] { rebuild(); });
    rebuild();
    panelState->start();
}

// Disposing comes first, so operations still waiting find their token cancelled. An open add
// dialog is then closed, as its request came from this panel's chain. The menu, page holder and
// list go before the state they were built on.
MasterEffectsPanel::~MasterEffectsPanel()
{
    panelState->dispose();
    if (dialog != nullptr)
        ui::Route::popFrom(*dialog);
    chainMenu.reset();
    pageHolder.reset();
    chainList.reset();
}

void MasterEffectsPanel::update(MasterEffectsPanelInputs inputs) { panelState->update(std::move(inputs)); }

// A null component gives a null cast, so the result is null while no dialog is open.
AddEffectDialog* MasterEffectsPanel::openDialog() const noexcept { return dynamic_cast<AddEffectDialog*>(dialog.getComponent()); }
EffectParamsPage* MasterEffectsPanel::paramsPage() const noexcept { return pageHolder != nullptr ? pageHolder->page() : nullptr; }
EditorEffectMenuReveal* MasterEffectsPanel::menu() const noexcept { return chainMenu != nullptr ? &chainMenu->reveal() : nullptr; }


// A chain that may not be changed wins over everything else, even an open effect. With changes
// allowed, an open effect gives its editable page, or the inspection when parameter edits are not
// offered; with no effect open the chain shows.
MasterEffectsPanel::Mode MasterEffectsPanel::mode() const
{
    const auto& s = panelState->chain();
    if (! s.canMutate())
        return Mode::readOnly;
    if (s.openEffectIndex().has_value())
        return s.offersParamEdits() ? Mode::page : Mode::inspection;
    return Mode::chain;
}

// Safe to repeat: each block creates its widget only when the pointer is null and refreshes it
// otherwise, so scroll positions survive a pass that stays in the same mode.
void MasterEffectsPanel::rebuild()
{
    auto& s = panelState->chain();
    const auto m = mode();

    if (m == Mode::chain)
    {
        if (chainList == nullptr)
        {
            chainScroller = std::make_unique<juce::Viewport>();
            // No bars are drawn, but the third argument still lets the list scroll vertically.
            chainScroller->setScrollBarsShown(false, false, true, false);
            chainScroller->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
            chainList = std::make_unique<MasterEffectsList>(*panelState, highlighter,
                                                            [this](const juce::String& label) { return confirmEffectDelete(*this, label); });
            // False leaves ownership with chainList; the viewport would otherwise delete the list
            // a second time.
            chainScroller->setViewedComponent(chainList.get(), false);
            addAndMakeVisible(*chainScroller);
        }
        chainList->refresh();
    }
    else
    {
        chainScroller.reset();
        chainList.reset();
    }

    if (m == Mode::page)
    {
        if (pageHolder == nullptr)
        {
            pageScroller = std::make_unique<juce::Viewport>();
            // This bar takes width away from the page, which resized() allows for.
            pageScroller->setScrollBarsShown(true, false);
            pageScroller->setScrollOnDragMode(juce::Viewport::ScrollOnDragMode::never);
            pageColumn = std::make_unique<juce::Component>();
            pageScroller->setViewedComponent(pageColumn.get(), false);
            addAndMakeVisible(*pageScroller);
            // The holder keeps its page inside pageColumn, so the column has to be created before
            // it and outlive it.
            pageHolder = std::make_unique<EffectPageHolder>(*pageColumn, s, highlighter);
        }
        pageHolder->show({ "master:fx_list", "master:fx_params" });
    }
    else
    {
        // The holder's page lives in the column: it goes first.
        pageHolder.reset();
        pageScroller.reset();
        pageColumn.reset();
    }

    if (m == Mode::readOnly || m == Mode::inspection)
    {
        if (readOnly == nullptr)
        {
            // Both callbacks look up the chain through panelState when they run. The plug-in
            // request is detached because nothing here waits for its result.
            readOnly = std::make_unique<EffectsInspection>([this] { panelState->chain().closeOpenEffect(); },
                                                           [this](std::int64_t i) { async::runDetached(panelState->chain().paramPage().openPluginParams(i)); });
            addAndMakeVisible(*readOnly);
        }
        // The view gets fresh values on each pass, so a finished load or a closed effect shows
        // without creating the widget again.
        readOnly->show({ s.effectNames(), s.paramsLoading(), s.openEffectParams(), s.openEffectIndex() });
    }
    else
        readOnly.reset();

    // offersPresets() needs a changeable chain and eight host operations, so an update that leaves
    // one of them empty removes the strip on the next pass.
    if (m == Mode::chain && panelState->offersPresets())
    {
        if (presets == nullptr)
        {
            presets = std::make_unique<EffectPresetStrip>("master_effect_preset_",
                                                          [this](const std::string& name) { async::runDetached(panelState->loadPreset(name)); });
            addAndMakeVisible(*presets);
        }
    }
    else
        presets.reset();

    if (m == Mode::chain && s.offersMenu())
    {
        if (chainMenu == nullptr)
            chainMenu = std::make_unique<EffectChainMenu>(
                *this, s,
                EffectChainMenuNames { "master_effects_menu", "master_effects_menu_panel", "master_effects_menu_close", "master_effects_menu_action_",
                                       "Master effects", static_cast<float>(menuWidth) });
        chainMenu->sync();
    }
    else
        chainMenu.reset();
    // Adding or dropping children does not change the panel's own size, so JUCE would not lay them
    // out by itself.
    resized();
}

// In chain mode a list 200 high gives 32 + 6 + 200 = 238. The other modes ask their view for its
// height at the panel's present width, so the answer depends on the width set before. A view that
// does not exist counts as 0.
int MasterEffectsPanel::contentHeight() const
{
    switch (mode())
    {
        case Mode::chain: return headerHeight + headerGap + (chainList != nullptr ? chainList->contentHeight() : 0);
        case Mode::page: return paramsPage() != nullptr ? juce::roundToInt(paramsPage()->getPreferredHeight(static_cast<float>(getWidth()))) : 0;
        case Mode::readOnly:
        case Mode::inspection: return readOnly != nullptr ? juce::roundToInt(readOnly->getPreferredHeight(static_cast<float>(getWidth()))) : 0;
    }
    return 0;
}

void MasterEffectsPanel::resized()
{
    auto b = getLocalBounds();
    if (readOnly != nullptr)
        readOnly->setBounds(b);
    if (pageScroller != nullptr && paramsPage() != nullptr)
    {
        pageScroller->setBounds(b);
        // Narrower by the scroll bar when the page is taller than the panel.
        auto width = b.getWidth();
        const auto heightAt = [this](int w) { return juce::roundToInt(paramsPage()->getPreferredHeight(static_cast<float>(w))); };
        // The height is measured again after narrowing, since a narrower page may be taller. In a
        // 300 by 200 panel with a bar 8 thick, a page 260 high gets a column 292 wide and as high
        // as the page at 292. A short page is stretched to the panel's 200.
        if (heightAt(width) > b.getHeight())
            width = std::max(0, width - pageScroller->getScrollBarThickness());
        pageColumn->setSize(width, std::max(b.getHeight(), heightAt(width)));
        pageHolder->setBounds(pageColumn->getLocalBounds());
    }
    if (chainScroller != nullptr)
    {
        auto top = b.removeFromTop(headerHeight);
        // The menu takes its 40 pixels first and the strip gets the rest. At a width of 300 the
        // strip runs from 2 to 260, or to 300 without a menu.
        if (chainMenu != nullptr)
            chainMenu->button().setBounds(top.removeFromRight(40).withSizeKeepingCentre(32, 28));
        if (presets != nullptr)
            presets->setBounds(top.withTrimmedLeft(2));
        b.removeFromTop(headerGap);
        chainScroller->setBounds(b);
        // The viewport scrolls by moving the list, so its y is the scroll position and is kept; a
        // 0 here would jump to the top on every layout.
        chainList->setBounds(0, chainList->getY(), b.getWidth(), chainList->contentHeight());
    }
    if (chainMenu != nullptr)
        // At the panel's top right, over its header.
        chainMenu->reveal().setBounds(getLocalBounds().removeFromRight(menuWidth).removeFromTop(EffectChainMenu::surfaceHeight));
}

} // namespace tramelo::widgets
