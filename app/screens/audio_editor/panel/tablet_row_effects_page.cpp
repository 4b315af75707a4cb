/*
 * Binds one row's effect parameters to a panel of controls and hosts that panel in a vertical
 * scroll view. The free function gathers callbacks: reads go to the engine, edits go through the
 * shared edit object, and refresh hooks go into shared registrations tied to a cancellation token.
 * The page takes its target from the right panel once, at construction, and hands these inputs to
 * the panel then and again at each value update. Any change of size or content height ends in the
 * same layout step, which sizes the panel inside the view. Without a chosen effect there is no
 * panel, and the page paints a message or nothing.
 */
#include "app/screens/audio_editor/panel/tablet_row_effects_page.h"

#include "app/screens/audio_editor/audio_editor_screen_state2.h"
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/effects/editor_fx_panel_registrations.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/ui/tr.h"
#include "app/widgets/effects_panel/row_effects_panel.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>

namespace tramelo
{

// The callbacks hold references into the state, so it must outlive the inputs and whatever panel
// keeps them. The token goes only to the three registrations; the other callbacks don't check it.
widgets::RowEffectsPanelInputs tabletRowFxPanelInputs(AudioEditorScreenState2& state, std::int64_t row, std::int64_t index,
                                                      async::CancellationToken pageAlive)
{
    using Row = std::int64_t;
    auto& edits = *state.objects().effectChainEdits;
    auto& plugins = *state.objects().desktopPlugins;
    auto& registrations = *state.objects().fxPanelRegistrations;
    widgets::RowEffectsPanelInputs in;
    in.canMutateProject = [&state] { return state.allowProjectMutation(); };
    in.loadProjectEffectSlots = [&edits, row] { return edits.rowProjectEffectSlots(row); };
    in.onRemoveUnavailableEffect = [&edits, row](const EffectSnapshot& slot) { return edits.removeUnavailableRowEffect(row, slot); };
    in.onReorderProjectEffectSlots = [&edits, row](std::int64_t from, std::int64_t to) {
        return edits.reorderRowProjectEffectSlots(row, from, to);
    };
    in.rowIndex = row;
    in.minHeight = TabletRowEffectsPage::minHeight;
    in.loadEffectNames = [](Row r) { return TrameloEngine::getTrackEffectsForRow(r); };
    in.loadEffectIds = [](Row r) { return TrameloEngine::getTrackEffectIdsForRow(r); };
    in.loadEffectInstanceIds = [](Row r) { return TrameloEngine::getTrackEffectInstanceIdsForRow(r); };
    in.loadEffectBypass = [](Row r, std::int64_t i) { return TrameloEngine::getRowEffectBypassState(r, i); };
    in.onBypassEffect = [&edits](Row r, std::int64_t i, bool bypassed) { return edits.bypassRowEffect(r, i, bypassed); };
    in.onReorderEffects = [&edits](Row r, std::int64_t from, std::int64_t to) { return edits.reorderRowEffects(r, from, to); };
    in.onRemoveEffect = [&edits](Row r, std::int64_t i, const std::string& name, bool engineOnly) {
        return edits.removeRowEffect(r, i, name, engineOnly);
    };
    in.onInsertEffect = [&edits](Row r, const std::string& effect) { return edits.insertRowEffect(r, effect); };
    in.loadEffectParameters = [](Row r, std::int64_t i) { return TrameloEngine::getTrackPluginParameters(r, i); };
    in.desktopPluginsForPicker = [&plugins] { return plugins.cachedDesktopPluginsForPicker(); };
    in.onToggleDesktopPluginFavorite = [&plugins](const std::string& id) { return plugins.toggleDesktopPluginFavorite(id); };
    in.onShowPluginManager = [&plugins] { return plugins.showDesktopPluginManagerDialog(); };
    // Without a native plugin editor on this platform the callback stays unset, rather than being
    // set to one that does nothing.
    if (state.objects().platformCapabilities.nativePluginEditor)
        in.onOpenEffectEditor = [&state](Row r, std::int64_t i) {
            // When the project may not be changed, the answer is an already completed false and
            // the engine isn't called.
            return state.allowProjectMutation() ? TrameloEngine::openTrackPluginEditor(r, i) : async::Task<bool>::completed(false);
        };
    // The page is built for the row at its index then; a drag's values and
    // its end, which the page's rebuild for a moved row may bring, go to that
    // row wherever it is now, and to nothing once it went.
    const auto rowNow = [&rows = state.rowsArea(), rowId = state.rowsArea().rowIdAt(row), row] {
        // The id was read when the inputs were built, the index is looked up at each call. A page
        // built for row 2 whose row has since moved to 4 gets 4; a negative result means the row
        // is gone. A row that had no id at build time keeps its built index.
        return rowId < 0 ? row : rows.rowIndexForId(rowId);
    };
    // The row the panel passes is left unnamed on purpose: it is the index from build time, and
    // rowNow replaces it here and in the two commit callbacks below.
    in.onEffectParamLive = [&edits, rowNow](Row, std::int64_t i, const std::string& id, const widgets::EncodableValue& value) {
        const auto r = rowNow();
        return r < 0 ? async::Task<>::completed() : edits.rowEffectParamLive(r, i, id, value);
    };
    in.onEffectParamCommitted = [&edits, rowNow](Row, std::int64_t i, const std::string& id, const widgets::EncodableValue& before,
                                                 const widgets::EncodableValue& after) {
        const auto r = rowNow();
        return r < 0 ? async::Task<>::completed() : edits.rowEffectParamCommitted(r, i, id, before, after);
    };
    in.onEffectParamsCommitted = [&edits, rowNow](Row, std::int64_t i, std::vector<EffectParamChange> changes, std::string description) {
        const auto r = rowNow();
        return r < 0 ? async::Task<>::completed() : edits.rowEffectParamsCommitted(r, i, std::move(changes), std::move(description));
    };
    // The editor lays nothing out for the page's height.
    in.onContentHeightChanged = [](double) {};
    in.registerPlaybackRefetch = [&registrations, pageAlive](std::function<void()> refetch) {
        registrations.tabletRowFxPlaybackRefresh.set(std::move(refetch), pageAlive);
    };
    in.registerRefetch = [&registrations, pageAlive, row](std::function<void()> refetch) {
        registrations.tabletRowFxRefresh.set(
            [row, refetch = std::move(refetch)](std::int64_t changed) {
                // The registration reports changes by row index, so a change on row 3 doesn't
                // refetch a page built for row 2.
                if (changed == row)
                    refetch();
            },
            pageAlive);
    };
    in.undoHistoryStepCount = [&state] { return state.undoManager().historyStepCount(); };
    in.registerParameterReveal = [&registrations, pageAlive](std::function<async::Task<>(std::int64_t, std::string)> reveal) {
        // The reveal is a task but this callback returns nothing, so it is started detached and
        // nobody waits for its end.
        registrations.tabletRowFxRevealParameter.set(
            [reveal = std::move(reveal)](std::int64_t effect, const std::string& parameter) { async::runDetached(reveal(effect, parameter)); },
            pageAlive);
    };
    // A value, not a callback: a tempo change reaches the panel only when inputs are built again.
    in.tempoBpm = state.project().tempo;
    in.loadCompressorMeter = [](Row r, std::int64_t i) { return TrameloEngine::getRowCompressorMeter(r, i); };
    in.loadEqWaveform = [](Row r, std::int64_t i, std::int64_t count) { return TrameloEngine::getRowEqWaveform(r, i, count); };
    in.loadStereoScope = [](Row r, std::int64_t i, std::int64_t count) { return TrameloEngine::getRowStereoScope(r, i, count); };
    in.appLifecycle = state.appLifecycleHooks().appLifecycle;
    in.hasCopiedEffects = false;
    in.deviceLayout = false;
    in.paramsOnly = true;
    in.focusedEffectIndex = index;
    in.onEffectParamsClosed = [&state, row, index] { state.rightPanel().rowEffectPageClosed(row, index); };
    in.openParamsOnSelect = true;
    return in;
}

// The target has three cases: none gives a blank page, a row without an effect index gives the
// message, and both together build the panel.
TabletRowEffectsPage::TabletRowEffectsPage(AudioEditorScreenState2& s) : state(s), target(s.rightPanel().rowEffectsPageTarget())
{
    setComponentID("tablet_right_panel_row_effects");
    // Returning here leaves the scroller and panel null, which the other methods test for.
    if (! target.has_value() || ! target->index.has_value())
    {
        // What it shows is what assistive readers say.
        setTitle(message());
        return;
    }
    scroller = std::make_unique<juce::Viewport>();
    scroller->setScrollBarsShown(true, false);
    addAndMakeVisible(*scroller);
    panel = std::make_unique<widgets::RowEffectsPanel>(pageInputs(), &state.mixHighlighter());
    panel->setComponentID("tablet_right_row_fx_params_" + juce::String(target->row) + "_" + juce::String(*target->index));
    // False keeps ownership with the page's own pointer; the viewport must not delete the panel
    // too.
    scroller->setViewedComponent(panel.get(), false);
}

TabletRowEffectsPage::~TabletRowEffectsPage()
{
    // Withdrawn first, so nothing reaches the panel while it goes.
    alive.cancel();
    // The viewport lets go of the panel before the panel is destroyed.
    if (scroller != nullptr)
        scroller->setViewedComponent(nullptr, false);
    panel.reset();
}

// Refreshes the existing panel in place for the same target; new values can change its height, so
// layout follows.
void TabletRowEffectsPage::updateValues()
{
    if (panel != nullptr && target.has_value() && target->index.has_value())
        panel->update(pageInputs());
    layOutPanel();
}

// Reads the target and its index unchecked: call only when both are set.
widgets::RowEffectsPanelInputs TabletRowEffectsPage::pageInputs()
{
    auto in = tabletRowFxPanelInputs(state, target->row, *target->index, alive.token());
    // The scroll view holds the panel at the height it asks for.
    in.onContentHeightChanged = [safe = juce::Component::SafePointer<TabletRowEffectsPage>(this)](double) {
        // The safe pointer turns null once the page is deleted, so a late height report does
        // nothing.
        if (safe != nullptr)
            safe->layOutPanel();
    };
    return in;
}

juce::String TabletRowEffectsPage::message() const
{
    return target.has_value() && panel == nullptr ? ui::tr("No Plugin Selected") : juce::String();
}

void TabletRowEffectsPage::paint(juce::Graphics& g)
{
    const auto text = message();
    if (text.isEmpty())
        return;
    g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(0.55f));
    g.setFont(juce::Font(12.0f));
    g.drawFittedText(text, getLocalBounds().reduced(12), juce::Justification::centred, 2);
}

void TabletRowEffectsPage::resized()
{
    // The page keeps off the panel's edges, as the other bodies do.
    if (scroller != nullptr)
        scroller->setBounds(getLocalBounds().reduced(8, 0));
    // Comes after the scroller's bounds, because the panel's size is worked out from them.
    layOutPanel();
}

void TabletRowEffectsPage::layOutPanel()
{
    if (panel == nullptr || scroller == nullptr)
        return;
    // The panel is never shorter than the view, so short content still fills it. With content 900
    // high, a view of 600 and a bar 8 thick, the height is 900 (if the minimum is no larger) and
    // the width loses 8.
    const auto height = juce::roundToInt(std::max({ panel->contentHeight(), minHeight, static_cast<double>(scroller->getHeight()) }));
    // The bar appears only once the panel is taller than the view, after this
    // size is set: the width leaves its room up front, or the rows' right
    // edges (readings, plus buttons) sit under it.
    const int bar = height > scroller->getHeight() ? scroller->getScrollBarThickness() : 0;
    // A view narrower than the bar, as before the first layout, would give a negative width, so it
    // stops at zero.
    panel->setSize(std::max(0, scroller->getWidth() - bar), height);
}

} // namespace tramelo
