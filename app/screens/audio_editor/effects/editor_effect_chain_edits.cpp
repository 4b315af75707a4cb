/*
 * Carries out the editor's edits to a row's or the master's effect chain as undoable steps. An
 * edit first gets a number in queuedOn, waits there for history steps, row changes and earlier
 * held edits, then runs on its chain's turn in the EditorEffectChains object. The edit bodies
 * build an undo action, execute it, then refresh the saved chain, producer records, analytics and
 * automation targets. ChainScope picks the target: a row index, or nullopt for the master. Slots
 * that cannot load here live in the saved chain only, so live indexes and project positions
 * differ. The global bypass keeps the user's flags by engine instance id and puts them back later.
 */
#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/helpers/effect_chains/desktop_plugin_catalog.h"
#include "app/helpers/effect_chains/effect_parameter_value.h"
#include "app/models/track_group.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_analytics_format.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/native_automation_points.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/effect_chain_undo_actions.h"
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/plugins/editor_desktop_plugins.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/async_error.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace tramelo
{
namespace
{

// A copy for the clipboard or a paste: a slot of its own, without an engine instance.
EffectSnapshot copiedEffect(const EffectSnapshot& effect)
{
    return EffectSnapshot::make(effect.effectId, effect.bypassed, effect.params, effect.displayName,
                                effect.pluginOrigin, effect.stateBase64);
}

// Called both when effects are copied and when they are pasted, so two pastes of one clipboard do
// not share slots with each other or with the source chain.
EffectChain copiedEffects(const EffectChain& effects)
{
    EffectChain copies;
    copies.reserve(effects.size());
    for (const auto& effect : effects)
        copies.push_back(copiedEffect(effect));
    return copies;
}

// Callers take the counts before the entry is moved into its undo step: a paste counts the chain
// it brings, a clear the chain it takes away.
Json countsOf(std::int64_t row, const CopiedRowEffectsEntry& entry)
{
    return Json { { "row", row },
                  { "effect_count", entry.effects.effects.size() },
                  { "automation_lane_count", entry.automationLanes.size() },
                  { "automation_clip_count", entry.automationClips.size() } };
}

// No effect and no effect automation: nothing a clear takes or a paste replaces.
bool holdsNothing(const CopiedRowEffectsEntry& entry)
{
    return entry.effects.effects.empty() && entry.automationLanes.empty() && entry.automationClips.empty();
}

// Whether applying after to the row would leave it as it is: the apply also
// drops lanes the capture does not carry (those without points) and the
// row's automation clips, and takes the entry's target (none reads as "volume").
bool pasteChangesNothing(const RowMixState& row, const CopiedRowEffectsEntry& before, const CopiedRowEffectsEntry& after)
{
    // Example: an empty master chain is copied and pasted on an empty row whose target is
    // "volume". The entry's target is empty, reads as "volume", and equals the row's, so nothing
    // changes. Were another target selected on the row, the paste would reset it, and that counts
    // as a change.
    const auto target = after.selectedAutomationTargetId.empty() ? std::string("volume") : after.selectedAutomationTargetId;
    return holdsNothing(before) && holdsNothing(after) && row.targetLanes.empty() && row.automationClips.empty()
           && before.selectedAutomationTargetId == target;
}

// Compares slot identity, not content, so two slots with the same effect and the same settings are
// still told apart.
bool containsSlot(const EffectChain& chain, const EffectSnapshot& slot)
{
    return std::any_of(chain.begin(), chain.end(), [&slot](const EffectSnapshot& e) { return sameSlotIdentity(e, slot); });
}

} // namespace

// Turns a plug-in path or name into the name sent with analytics: the catalogue's name if it lists
// one, else the text itself, or the bare file name when the text is a path.
std::string analyticsPluginName(const std::string& pathOrName, const std::vector<Json>& catalogue)
{
    const auto name = trimmed(pathOrName);
    // A catalogue entry whose name is absent, not a string or blank does not end the search; with
    // no usable name at all, the path rules below decide.
    for (const auto& entry : catalogue)
        if (desktopPluginId(entry) == name)
            if (const auto listed = entry.find("name"); listed != entry.end() && listed->is_string() && ! isBlank(listed->get<std::string>()))
                return trimmed(listed->get<std::string>());
    // Text without a separator is taken as a name, not a file, and keeps its dots: "Filter 2.0"
    // stays "Filter 2.0".
    if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
        return name;
    auto file = name.substr(name.find_last_of("/\\") + 1);
    // Cuts the last extension only: "/fx/Echo.v2.vst3" gives "Echo.v2". A dot in first place is
    // kept, since cutting there would leave an empty name.
    if (const auto dot = file.rfind('.'); dot != std::string::npos && dot > 0)
        file.erase(dot);
    return file;
}

EditorEffectChainEdits::EditorEffectChainEdits(Session session, Services given)
    : project(session.project), rowTable(session.rows), objects(session.objects), undo(session.undo), alive(session.alive), services(std::move(given))
{
    // The member is checked, not the parameter, which the initializer list has already moved from.
    requireServices("The effect chain edits",
                    { { static_cast<bool>(services.allowProjectMutation), "allowProjectMutation" },
                      { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
                      { static_cast<bool>(services.recordProducerManualEdit), "recordProducerManualEdit" },
                      { static_cast<bool>(services.showSmallNotice), "showSmallNotice" },
                      { static_cast<bool>(services.pluginAutomationLanesForRowSave), "pluginAutomationLanesForRowSave" },
                      { static_cast<bool>(services.syncNativeAutomationForRow), "syncNativeAutomationForRow" },
                      { static_cast<bool>(services.rowChangesUnderWay), "rowChangesUnderWay" } });
}

EditorEffectChains& EditorEffectChainEdits::chains() const
{
    // The chains are looked up at each call and not held by reference, because they may not exist
    // yet when this object is made. Using them too early throws instead of following a null
    // pointer.
    if (objects.effectChains == nullptr)
        throw std::logic_error("the editor's effect chains are not made");
    return *objects.effectChains;
}

bool EditorEffectChainEdits::rowInRange(std::int64_t row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < project.rows.size();
}

std::int64_t EditorEffectChainEdits::rowIdAt(std::int64_t row) const
{
    // -1 stands for "no row at this index". The master's captured chain carries the same value,
    // and chainNow leaves the index as asked for any negative id.
    return rowInRange(row) ? project.rows[static_cast<std::size_t>(row)].rowId : -1;
}

bool EditorEffectChainEdits::hasCopiedEffects() const noexcept
{
    return objects.effectsClipboard.has_value();
}

async::Task<> EditorEffectChainEdits::queuedOn(ChainScope chain, std::function<async::Task<>(ChainScope chain)> edit)
{
    // The row is the one the user sees at that index now: an undo's row
    // changes may move it before the edit's turn.
    const auto rowId = chain.has_value() ? rowIdAt(*chain) : -1;
    // The edit's number and the count of history steps asked so far are both taken here, before
    // any wait. The number fixes its place among held edits; the count limits which history steps
    // it waits for, so a step asked later does not hold it back.
    return heldOrQueuedOn(chain, rowId, std::move(edit), HeldEdit { editsAsked++, undo.historyStepsAsked() }, alive);
}

// Finds where the asked chain is now. The two optional layers mean different things: an empty
// outer one says the row is gone, an empty inner one is the master. Example: an edit asked on row
// id 42 at index 3 gets index 4 after a row is put in above it.
std::optional<EditorEffectChainEdits::ChainScope> EditorEffectChainEdits::chainNow(ChainScope chain, std::int64_t rowId) const
{
    // An index the project held no row at is left as it was asked.
    if (! chain.has_value() || rowId < 0)
        return chain;
    const auto& rows = project.rows;
    const auto found = std::find_if(rows.begin(), rows.end(), [rowId](const TimelineRow& row) { return row.rowId == rowId; });
    if (found == rows.end())
        return std::nullopt;
    // The ChainScope is spelled out so that the index fills the inner optional of the result.
    return ChainScope { found - rows.begin() };
}

// Each round waits until nothing earlier stands in the way, queues the edit on its chain's turn,
// and starts again if the turn found a new history step or row change under way. It ends once the
// edit has run, has been dropped, or its row is gone.
async::Task<> EditorEffectChainEdits::heldOrQueuedOn(ChainScope chain, std::int64_t rowId, std::function<async::Task<>(ChainScope chain)> edit,
                                                     HeldEdit asked, [[maybe_unused]] async::CancellationToken alive)
{
    const auto number = asked.number;
    // Shared with the queued lambda, which sets it during the turn; this coroutine reads it after
    // the wait. The lambda owns a share, so the flag stays valid for as long as the lambda does.
    const auto turnedBack = std::make_shared<bool>(false);
    // A row's chain is reached by its index, which a row change under way
    // may already give another row in the engine: the edit waits for its end.
    const auto rowChanges = [this, chain] { return chain.has_value() ? services.rowChangesUnderWay() : async::Task<> {}; };
    for (;;)
    {
        // All three conditions are tested again after each wait, as one may have begun while
        // another ended. heldEdits is ordered by number, so its first entry is the oldest: with 4
        // and 5 held, 5 may wake first but sees 4 in front and waits again.
        for (auto changing = rowChanges();
             undo.historyStepAskedBy(asked.stepsAsked) || changing.isValid() || (! heldEdits.empty() && heldEdits.begin()->first < number);
             changing = rowChanges())
        {
            // On later passes the number is already in the map and emplace changes nothing, so the
            // edit keeps its place.
            heldEdits.emplace(number, asked.stepsAsked);
            // The choice follows the order of the loop's conditions. The row change's task is
            // moved from only when it is the one to wait for; the loop header then asks for a
            // fresh one.
            auto waiting = undo.historyStepAskedBy(asked.stepsAsked) ? undo.afterHistoryStepsAskedBy(asked.stepsAsked)
                           : changing.isValid()                      ? std::move(changing)
                                                                     : heldEditLeft.task();
            co_await waiting;
        }
        // Told only once its turn is taken, so a step's wait for the chain work asked before it includes it.
        const bool wasHeld = heldEdits.erase(number) > 0;
        // A new completer is put in place before the old one completes. A waiter that resumes at
        // once and has to wait again thus gets the next signal, not the one already spent.
        const auto left = [this, wasHeld] {
            if (wasHeld)
                std::exchange(heldEditLeft, async::Completer<> { "held effect edits" }).complete();
        };
        // A row deleted meanwhile takes its edit with it.
        const auto target = chainNow(chain, rowId);
        // The number is already out of heldEdits, but edits waiting behind it still need the
        // signal, so a dropped edit announces its leaving too.
        if (! target.has_value())
        {
            left();
            co_return;
        }
        *turnedBack = false;
        // Asked when the turn comes: the rights may have gone while the edit
        // waited, or while a preset's confirmation was open before its
        // engine-only removals and inserts. A history step begun while the
        // edit waited for its turn sends it back to be held.
        auto running = chains().onChainTurn<void>(*target, [this, chain, rowId, edit, turnedBack, number, asked, rowChanges] {
            // The checks made before queueing may no longer hold when the turn comes, so they are
            // repeated here, where the edit would touch the engine.
            if (undo.historyStepUnderWay() || rowChanges().isValid())
            {
                *turnedBack = true;
                // Held again under its old number, the edit still goes before those asked after
                // it. This happens inside the turn, so a later edit testing heldEdits already
                // finds it there.
                heldEdits.emplace(number, asked.stepsAsked);
                return async::Task<>::completed();
            }
            // The row may have moved or been deleted between queueing and the turn. The edit body
            // gets the index found now, not the one first asked with.
            const auto at = chainNow(chain, rowId);
            if (! at.has_value() || ! services.allowProjectMutation())
                return async::Task<>::completed();
            return edit(*at);
        });
        left();
        co_await running;
        // A turned-back edit returns to the top and waits again. A failure of the edit itself
        // leaves through the wait above and is not retried.
        if (! *turnedBack)
            co_return;
    }
}

void EditorEffectChainEdits::refreshRow(std::int64_t row)
{
    services.refreshAudioEditorView({});
    objects.fxPanelRegistrations->refreshRowPanels(row);
}

// Undo steps get this as their applied callback, so the editor's views follow the chain whenever a
// step reports that it has been applied.
void EditorEffectChainEdits::chainApplied(ChainScope chain)
{
    if (chain.has_value())
    {
        refreshRow(*chain);
        registered.followTabletRowFxSelection(*chain);
    }
    else
        registered.onMasterFxGraphChanged();
}

// Edits call this after their engine step has finished, so that the project's saved chain is read
// from the result and not from the chain before the edit.
async::Task<> EditorEffectChainEdits::refreshSavedChain(ChainScope chain)
{
    if (chain.has_value())
        return chains().refreshPersistedEffectSnapshotForRow(*chain);
    return chains().refreshPersistedMasterEffectSnapshot();
}

void EditorEffectChainEdits::trackPluginEvent(const char* event, const std::string& pathOrName, const char* scope,
                                              std::optional<std::int64_t> row) const
{
    // Without the plug-in service the catalogue is empty and the event falls back to the name or
    // file name it was given.
    const auto catalogue = objects.desktopPlugins ? objects.desktopPlugins->state().desktopPlugins : std::vector<Json> {};
    Json properties { { "plugin_name", analyticsPluginName(pathOrName, catalogue) },
                      { "scope", scope },
                      { "project_id", project.projectId } };
    if (row.has_value())
        properties["row_index"] = *row;
    analytics::track(event, std::move(properties));
}

// A parameter change knows its effect only by index, so the name is read back from the engine.
// Callers run this detached: it adds waits of its own, and neither the edit nor its chain turn
// depends on them.
async::Task<> EditorEffectChainEdits::trackPluginParameterCommitted(std::int64_t index, Value after, Value before,
                                                                    std::string paramId, std::string scope,
                                                                    std::optional<std::int64_t> row,
                                                                    async::CancellationToken) const
{
    try
    {
        std::vector<std::string> names;
        // Any other scope, or "track" without a row, leaves the list empty, and the event is then
        // sent with "unknown_plugin".
        if (scope == "track" && row.has_value())
        {
            auto reading = TrameloEngine::getTrackEffectsForRow(*row);
            names = co_await reading;
        }
        else if (scope == "master")
        {
            auto reading = TrameloEngine::getMasterEffects();
            names = co_await reading;
        }
        std::string name;
        // An index outside the engine's list leaves the name empty instead of failing the event.
        if (index >= 0 && static_cast<std::size_t>(index) < names.size())
            name = trimmed(names[static_cast<std::size_t>(index)]);
        Json properties { { "plugin_name", name.empty() ? std::string("unknown_plugin") : analyticsPluginName(name) },
                          { "param_id", paramId },
                          { "scope", scope },
                          { "project_id", project.projectId } };
        if (row.has_value())
            properties["row_index"] = *row;
        properties["old_value"] = analyticsPropertyValue(effectParameterJson(before));
        properties["new_value"] = analyticsPropertyValue(effectParameterJson(after));
        analytics::track("plugin_parameter_committed", std::move(properties));
    }
    catch (const async::Cancelled&)
    {
        // Cancellation is passed on to the caller, so it does not end up in the handler that
        // merely logs a skipped event.
        throw;
    }
    catch (const std::exception&)
    {
        // Analytics must not disturb the edit: a failed engine read costs the event and leaves one
        // line in the log.
        debugPrint("[AudioEditor] parameter analytics skipped");
    }
}

// ---- Project chains

bool EditorEffectChainEdits::effectUnavailable(const EffectSnapshot& effect) const
{
    return chains().effectUnavailable(effect);
}

// Looks at the project's saved chain alone and needs no engine call, so it serves as a quick test
// before the slower capture. A row with no saved chain counts as having nothing unavailable.
bool EditorEffectChainEdits::savedChainHasUnavailableEntry(ChainScope chain) const
{
    const EffectChain* saved = &project.masterEffects;
    if (chain.has_value())
    {
        const auto found = project.rowEffects.find(rowIdAt(*chain));
        if (found == project.rowEffects.end())
            return false;
        saved = &found->second;
    }
    return std::any_of(saved->begin(), saved->end(), [this](const EffectSnapshot& e) { return effectUnavailable(e); });
}

// Gives rows and the master one shape, so the edits that follow need a single path. The row id
// comes from the capture, not from the index; the master gets -1.
async::Task<EditorEffectChainEdits::ProjectChain> EditorEffectChainEdits::captureProjectChain(ChainScope chain, async::CancellationToken)
{
    if (chain.has_value())
    {
        auto capturing = chains().captureSavedRowEffects(*chain);
        auto captured = co_await capturing;
        co_return ProjectChain { captured.rowId, std::move(captured.effects) };
    }
    auto capturing = chains().captureSavedMasterEffects();
    auto captured = co_await capturing;
    co_return ProjectChain { -1, std::move(captured.effects) };
}

// An empty result does not mean an empty chain: it also means that no slot is missing. Otherwise
// each slot is listed, with a live index only where the engine has the effect. For A, a missing B
// and C, A has live index 0, B has none, and C has 1.
async::Task<std::vector<ProjectEffectSlot>> EditorEffectChainEdits::projectEffectSlotsOf(ChainScope chain, async::CancellationToken)
{
    // Without a missing slot the panel lists the live chain alone.
    if (! savedChainHasUnavailableEntry(chain))
        co_return std::vector<ProjectEffectSlot> {};
    auto capturing = captureProjectChain(chain, alive);
    const auto captured = co_await capturing;
    co_return projectEffectSlots(captured.effects, [this](const EffectSnapshot& e) { return effectUnavailable(e); });
}

async::Task<std::vector<ProjectEffectSlot>> EditorEffectChainEdits::rowProjectEffectSlots(std::int64_t row)
{
    return projectEffectSlotsOf(row, alive);
}

async::Task<std::vector<ProjectEffectSlot>> EditorEffectChainEdits::masterProjectEffectSlots()
{
    return projectEffectSlotsOf(std::nullopt, alive);
}

// Makes one undo step of two parts: the saved chain is swapped whole, while engineStep makes the
// single matching change in the engine. A null engineStep means the engine's chain stays as it is.
async::Task<> EditorEffectChainEdits::executeChainChange(ChainScope chain, std::string description, ProjectChain before,
                                                         EffectChain after,
                                                         std::shared_ptr<NativeEffectGraphMutationAction> engineStep, async::CancellationToken)
{
    // Collected before the chains are moved into the snapshots below. The restore callbacks carry
    // their own copy, as they run again on undo and redo, long after this call.
    EffectChain missing;
    for (const auto& effect : before.effects)
        if (effectUnavailable(effect))
            missing.push_back(effect);
    // Missing slots stay missing in whichever chain the step lands on.
    const auto keepMissing = [this, missing](const EffectChain& effects) {
        // Only slots that were missing when the step was made are marked. An effect that loaded at
        // that time is not declared missing because it appears in the same chain.
        for (const auto& effect : effects)
            if (containsSlot(missing, effect))
                objects.unavailableEffectSnapshots.insert(effect);
    };
    // The restore below writes only the saved chain. Rebuilding the engine's chain as well would
    // do engineStep's change twice and replace every running instance.
    EffectRestoreOptions metadataOnly;
    metadataOnly.metadataOnly = true;
    std::shared_ptr<EditorUndoAction> step;
    if (chain.has_value())
    {
        const auto row = *chain;
        step = std::make_shared<TrackPresetChangeAction>(
            std::move(description), RowEffectsSnapshot { row, before.rowId, std::move(before.effects) },
            RowEffectsSnapshot { row, before.rowId, std::move(after) },
            whileAlive(alive, [this, keepMissing, metadataOnly](const RowEffectsSnapshot& snapshot) -> async::Task<> {
                // The slots are marked before the restore begins, so that it already finds them
                // recorded as unavailable.
                keepMissing(snapshot.effects);
                return chains().restoreSavedRowEffects(snapshot, metadataOnly).then([](const EffectRestoreResult&) {});
            }),
            whileAlive(alive, [this, row] {
                // A reorder or a removal's undo here moves effects as any chain step does.
                chainApplied(row);
                // The applied callback returns nothing and cannot wait, so the refresh runs on its
                // own.
                async::runDetached(registered.refreshAutomationTargetsForRow(row));
            }),
            std::move(engineStep));
    }
    else
        step = std::make_shared<MasterPresetChangeAction>(
            std::move(description), MasterEffectsSnapshot { std::move(before.effects) }, MasterEffectsSnapshot { std::move(after) },
            whileAlive(alive, [this, keepMissing, metadataOnly](const MasterEffectsSnapshot& snapshot) -> async::Task<> {
                keepMissing(snapshot.effects);
                return chains().restoreSavedMasterEffects(snapshot, metadataOnly).then([](const EffectRestoreResult&) {});
            }),
            whileAlive(alive, [this] {
                registered.onMasterFxGraphChanged();
                services.refreshAudioEditorView({});
                // The master chain belongs to no single row, so a change to it refreshes the
                // automation targets of all rows.
                registered.scheduleAutomationTargetsRefreshForAllRows();
            }),
            std::move(engineStep));
    co_await undo.execute(step);
}

// Handles a removal when the saved chain holds slots the engine lacks. False means the caller must
// do the plain removal. True means the matter is settled here, also when no live effect has the
// given index and nothing is removed.
async::Task<bool> EditorEffectChainEdits::removeWithUnavailableSlots(ChainScope chain, std::int64_t index, async::CancellationToken)
{
    if (! savedChainHasUnavailableEntry(chain))
        co_return false;
    auto capturing = captureProjectChain(chain, alive);
    const auto before = co_await capturing;
    const auto slots = projectEffectSlots(before.effects, [this](const EffectSnapshot& e) { return effectUnavailable(e); });
    // The saved chain named an unavailable entry, yet the captured one may hold none. Positions
    // and live indexes are then the same and the plain removal will do.
    if (std::none_of(slots.begin(), slots.end(), [](const ProjectEffectSlot& s) { return ! s.liveIndex.has_value(); }))
        co_return false;
    // The index counts live effects only, and a slot without a live index never equals a number.
    // With A, a missing B and C, index 1 finds C at position 2.
    const auto found = std::find_if(slots.begin(), slots.end(), [index](const ProjectEffectSlot& s) { return s.liveIndex == index; });
    if (found == slots.end())
        co_return true;
    const auto position = static_cast<std::size_t>(found - slots.begin());
    const auto& removed = found->snapshot;

    auto after = before.effects;
    after.erase(after.begin() + static_cast<std::ptrdiff_t>(position));
    std::shared_ptr<NativeEffectGraphMutationAction> engineStep;
    // The inner engine steps get an empty applied callback, because the step around them already
    // refreshes the views once for the whole change.
    if (! chain.has_value())
        engineStep = std::make_shared<RemoveMasterEffectAction>(index, removed.effectId, [] {}, alive, removed);
    else if (const auto instance = trimmed(removed.runtimeInstanceId); ! instance.empty())
    {
        // Counts the earlier live slots with the same effect id; missing ones are passed over, as
        // the engine does not have them. With Echo, a missing Echo, EQ and Echo, removing the last
        // one gives occurrence 1.
        std::int64_t occurrence = 0;
        for (std::size_t p = 0; p < position; ++p)
            if (slots[p].liveIndex.has_value() && slots[p].snapshot.effectId == removed.effectId)
                ++occurrence;
        // An effect brought back by undo gets a new instance id. The callback moves the row's
        // automation from the old id to the new one, or its lanes would point at an instance that
        // is gone.
        engineStep = std::make_shared<RemoveEffectInstanceAction>(
            *chain, index, instance, occurrence, removed, [] {}, alive,
            whileAlive(alive, [this, row = *chain](std::string oldId, std::string newId) {
                return registered.remapRowEffectAutomationInstance(row, std::move(oldId), std::move(newId));
            }));
    }
    else
        engineStep = std::make_shared<RemoveEffectAction>(*chain, index, removed.effectId, [] {}, alive, false, removed);
    auto executing = executeChainChange(chain, chain.has_value() ? "Remove track effect" : "Remove master effect", before,
                                        std::move(after), std::move(engineStep), alive);
    co_await executing;
    co_return true;
}

async::Task<> EditorEffectChainEdits::removeUnavailableRowEffect(std::int64_t row, EffectSnapshot snapshot)
{
    return queuedOn(row, [this, snapshot](ChainScope at) { return removeUnavailableEffectNow(at, snapshot, alive); });
}

async::Task<> EditorEffectChainEdits::removeUnavailableMasterEffect(EffectSnapshot snapshot)
{
    return queuedOn(std::nullopt, [this, snapshot](ChainScope) { return removeUnavailableEffectNow(std::nullopt, snapshot, alive); });
}

// Takes out a slot that exists only in the saved chain. The chain is captured afresh, so a panel
// that shows an older list cannot remove something by a stale position.
async::Task<> EditorEffectChainEdits::removeUnavailableEffectNow(ChainScope chain, EffectSnapshot snapshot, async::CancellationToken)
{
    if (chain.has_value() && ! rowInRange(*chain))
        co_return;
    auto capturing = captureProjectChain(chain, alive);
    const auto before = co_await capturing;
    // The panel's copy may have lost the slot's identity on the way: the same content counts.
    auto found = std::find_if(before.effects.begin(), before.effects.end(),
                              [&snapshot](const EffectSnapshot& e) { return sameSlotIdentity(e, snapshot); });
    // Identity is tried first, because content alone could pick the wrong one of two equal slots.
    // The comparison by content is the fallback.
    if (found == before.effects.end())
        found = std::find(before.effects.begin(), before.effects.end(), snapshot);
    // The slot may have been removed or become loadable since the panel was drawn. A loaded effect
    // also lives in the engine, and this path has no engine step to remove it there.
    if (found == before.effects.end() || ! effectUnavailable(*found))
        co_return;
    auto after = before.effects;
    after.erase(after.begin() + (found - before.effects.begin()));
    // The engine never had the slot: no engine step.
    auto executing = executeChainChange(
        chain, chain.has_value() ? "Remove unavailable track effect" : "Remove unavailable master effect", before,
        std::move(after), nullptr, alive);
    co_await executing;
}

async::Task<> EditorEffectChainEdits::reorderRowProjectEffectSlots(std::int64_t row, std::int64_t from, std::int64_t to)
{
    return queuedOn(row, [this, from, to](ChainScope at) { return reorderProjectEffectSlotsNow(at, from, to, alive); });
}

async::Task<> EditorEffectChainEdits::reorderMasterProjectEffectSlots(std::int64_t from, std::int64_t to)
{
    return queuedOn(std::nullopt, [this, from, to](ChainScope) { return reorderProjectEffectSlotsNow(std::nullopt, from, to, alive); });
}

// Here from and to are positions in the project chain, missing slots included, unlike
// reorderEffects, which hands its indexes straight to the engine steps.
async::Task<> EditorEffectChainEdits::reorderProjectEffectSlotsNow(ChainScope chain, std::int64_t from, std::int64_t to,
                                                                   async::CancellationToken)
{
    if (chain.has_value() && ! rowInRange(*chain))
        co_return;
    auto capturing = captureProjectChain(chain, alive);
    const auto before = co_await capturing;
    const auto size = static_cast<std::int64_t>(before.effects.size());
    // Checked against the chain as captured now, since it may have become shorter after the drag
    // began.
    if (from < 0 || from >= size || to < 0 || to >= size)
        co_return;
    const auto unavailable = [this](const EffectSnapshot& e) { return effectUnavailable(e); };
    const auto slots = projectEffectSlots(before.effects, unavailable);
    // Empty when the moved slot is a missing one. The live effects then keep their order among
    // themselves, so the engine has nothing to do.
    const auto moved = slots[static_cast<std::size_t>(from)].liveIndex;
    auto after = before.effects;
    auto entry = after[static_cast<std::size_t>(from)];
    // The entry is taken out first, so "to" is its position in the finished chain. As "to" is
    // below the old size, it is at most the end of the shortened one.
    after.erase(after.begin() + from);
    after.insert(after.begin() + to, std::move(entry));
    // The new live index is the number of available slots in front of the moved one. For A, a
    // missing B and C, moving C from 2 to 0 gives 0, so the engine moves 1 to 0.
    const auto newLive = static_cast<std::int64_t>(
        std::count_if(after.begin(), after.begin() + to, [&](const EffectSnapshot& e) { return ! unavailable(e); }));
    std::shared_ptr<NativeEffectGraphMutationAction> engineStep;
    // Stepping over a missing slot alone changes only the saved chain. With A, a missing B and C,
    // moving A from 0 to 1 leaves its live index at 0, and no engine step is made.
    if (moved.has_value() && *moved != newLive)
    {
        if (chain.has_value())
            engineStep = std::make_shared<ReorderEffectAction>(*chain, *moved, newLive, [] {}, alive);
        else
            engineStep = std::make_shared<ReorderMasterEffectAction>(*moved, newLive, [] {}, alive);
    }
    auto executing = executeChainChange(chain, chain.has_value() ? "Reorder track effects" : "Reorder master effects",
                                        before, std::move(after), std::move(engineStep), alive);
    co_await executing;
}

// ---- Chain edits, one path for a row and the master

// Producer capture of a chain edit: "row_fx_…" with the row first, or "master_fx_…".
void EditorEffectChainEdits::recordChainEdit(ChainScope chain, const std::string& kind, Json details)
{
    Json withRow = chain.has_value() ? Json { { "row", *chain } } : Json::object();
    for (auto& [key, value] : details.items())
        withRow[key] = std::move(value);
    services.recordProducerManualEdit((chain.has_value() ? "row_fx_" : "master_fx_") + kind, std::move(withRow));
}

void EditorEffectChainEdits::scheduleTargetsRefresh(ChainScope chain)
{
    // A row's chain concerns that row's automation targets; a change to the master chain refreshes
    // those of all rows.
    if (chain.has_value())
        registered.scheduleAutomationTargetsRefreshForRow(*chain);
    else
        registered.scheduleAutomationTargetsRefreshForAllRows();
}

async::Task<> EditorEffectChainEdits::insertRowEffect(std::int64_t row, std::string pathOrName, bool engineOnly)
{
    return queuedOn(row, [this, pathOrName, engineOnly](ChainScope at) { return insertEffectNow(at, pathOrName, engineOnly, alive); });
}

async::Task<> EditorEffectChainEdits::insertMasterEffect(std::string pathOrName, bool engineOnly)
{
    return queuedOn(std::nullopt, [this, pathOrName, engineOnly](ChainScope) { return insertEffectNow(std::nullopt, pathOrName, engineOnly, alive); });
}

// Runs the insert step, and only if the effect really loaded refreshes the saved chain, records
// the edit and sends the event. With engineOnly the step runs without entering the undo history,
// but the rest still happens.
async::Task<> EditorEffectChainEdits::insertEffectNow(ChainScope chain, std::string pathOrName, bool engineOnly,
                                                      async::CancellationToken)
{
    // A third-party plug-in needs the hosted plug-in list before it can load. Other effects skip
    // this wait.
    if (isThirdPartyPluginId(pathOrName))
    {
        auto listing = chains().hostedPluginListReady();
        co_await listing;
        // The list may take a whole scan: rights lost meanwhile would refuse
        // the step, and the user would read that the plug-in failed to load.
        if (! services.allowProjectMutation())
            co_return;
    }
    const auto applied = whileAlive(alive, [this, chain] { chainApplied(chain); });
    // A step of its own would undo into the chain the preset's step puts back, removing another effect.
    const auto run = [this, engineOnly](EditorUndoActionPtr step) { return engineOnly ? undo.executeWithoutAdd(step) : undo.execute(step); };
    bool inserted = false;
    if (chain.has_value())
    {
        // The typed pointer is kept next to the generic one given to undo, because only the insert
        // action can tell whether the effect was loaded.
        auto step = std::make_shared<InsertEffectAction>(*chain, pathOrName, applied, alive);
        auto executing = run(step);
        co_await executing;
        inserted = step->wasInserted();
    }
    else
    {
        auto step = std::make_shared<InsertMasterEffectAction>(pathOrName, applied, alive);
        auto executing = run(step);
        co_await executing;
        inserted = step->wasInserted();
    }
    // An effect that fails to load shows as a flag here, not as an exception. Leaving now keeps
    // the failed insert out of the records and the analytics.
    if (! inserted)
    {
        services.showSmallNotice("Could not load this effect plugin.");
        co_return;
    }
    auto refreshing = refreshSavedChain(chain);
    co_await refreshing;
    scheduleTargetsRefresh(chain);
    recordChainEdit(chain, "insert", Json { { "effect", pathOrName } });
    trackPluginEvent("plugin_inserted", pathOrName, chain.has_value() ? "track" : "master", chain);
}

async::Task<> EditorEffectChainEdits::removeRowEffect(std::int64_t row, std::int64_t index, std::string name, bool engineOnly)
{
    return queuedOn(row, [this, index, name, engineOnly](ChainScope at) -> async::Task<> {
        const auto row = *at;
        // An engine-only removal goes straight to the engine: no undo step, no record, no event
        // and no refresh of the saved chain. The row's tablet selection is still adjusted, as the
        // effects behind the removed one move up.
        if (! engineOnly)
            return removeEffectNow(row, index, name, alive);
        return TrameloEngine::removeTrackEffect(row, index).then(whileAlive(alive, [this, row, index] {
            registered.syncTabletRowFxSelectionAfterRemove(row, index);
        }));
    });
}

async::Task<> EditorEffectChainEdits::removeMasterEffect(std::int64_t index, std::string name, bool engineOnly)
{
    return queuedOn(std::nullopt, [this, index, name, engineOnly](ChainScope) -> async::Task<> {
        if (engineOnly)
            return TrameloEngine::removeMasterEffect(index);
        return removeEffectNow(std::nullopt, index, name, alive);
    });
}

async::Task<> EditorEffectChainEdits::removeEffectNow(ChainScope chain, std::int64_t index, std::string name,
                                                      async::CancellationToken)
{
    auto composite = removeWithUnavailableSlots(chain, index, alive);
    // Only when the chain has no missing slots to work around does the plain removal below run.
    // Both paths share the selection, record and event steps at the end.
    if (! co_await composite)
    {
        // While the global bypass holds the chain the engine reports every
        // effect off: the step keeps the user's flag, so its undo brings the
        // effect back as it played.
        std::optional<EffectSnapshot> removed;
        if (globalBypass)
        {
            auto capturing = chain.has_value() ? chains().captureRowChain(*chain, rowIdAt(*chain)) : chains().captureMasterChain();
            const auto captured = co_await capturing;
            // An index outside the captured chain leaves the snapshot empty, and the step is then
            // made without one.
            if (index >= 0 && static_cast<std::size_t>(index) < captured.size())
                removed = captured[static_cast<std::size_t>(index)];
        }
        const auto applied = whileAlive(alive, [this, chain] { chainApplied(chain); });
        std::shared_ptr<EditorUndoAction> step;
        if (chain.has_value())
            step = std::make_shared<RemoveEffectAction>(
                *chain, index, name, applied, alive, false, removed,
                whileAlive(alive, [this, row = *chain](std::string oldId, std::string newId) {
                    return registered.remapRowEffectAutomationInstance(row, std::move(oldId), std::move(newId));
                }));
        else
            step = std::make_shared<RemoveMasterEffectAction>(index, name, applied, alive, removed);
        auto executing = undo.execute(step);
        co_await executing;
        // Needed on this path only: the composite step above has already written the saved chain
        // itself.
        auto refreshing = refreshSavedChain(chain);
        co_await refreshing;
    }
    // Runs after the removal has finished, so that the selection is matched to the chain with the
    // effect gone.
    if (chain.has_value())
        registered.syncTabletRowFxSelectionAfterRemove(*chain, index);
    recordChainEdit(chain, "remove", Json { { "index", index }, { "effect", name } });
    trackPluginEvent("plugin_removed", name, chain.has_value() ? "track" : "master", chain);
    scheduleTargetsRefresh(chain);
}

async::Task<> EditorEffectChainEdits::reorderRowEffects(std::int64_t row, std::int64_t from, std::int64_t to)
{
    return reorderEffects(row, from, to);
}

async::Task<> EditorEffectChainEdits::reorderMasterEffects(std::int64_t from, std::int64_t to)
{
    return reorderEffects(std::nullopt, from, to);
}

async::Task<> EditorEffectChainEdits::reorderEffects(ChainScope chain, std::int64_t from, std::int64_t to)
{
    // The lambda's own chain hides the outer one on purpose: it is the row's index when the turn
    // comes, and the step, callbacks and records must all use that one.
    return queuedOn(chain, [this, from, to](ChainScope chain) -> async::Task<> {
        const auto applied = whileAlive(alive, [this, chain] { chainApplied(chain); });
        std::shared_ptr<EditorUndoAction> step;
        if (chain.has_value())
            step = std::make_shared<ReorderEffectAction>(*chain, from, to, applied, alive);
        else
            step = std::make_shared<ReorderMasterEffectAction>(from, to, applied, alive);
        // The saved chain is read before the edit's turn ends: the next edit
        // of the chain would move its slots between the reads.
        return undo.execute(step).then(whileAlive(alive, [this, chain, from, to] {
            recordChainEdit(chain, "reorder", Json { { "from", from }, { "to", to } });
            scheduleTargetsRefresh(chain);
            return refreshSavedChain(chain);
        }));
    });
}

async::Task<> EditorEffectChainEdits::bypassRowEffect(std::int64_t row, std::int64_t index, bool bypassed)
{
    return bypassEffect(row, index, bypassed);
}

async::Task<> EditorEffectChainEdits::bypassMasterEffect(std::int64_t index, bool bypassed)
{
    return bypassEffect(std::nullopt, index, bypassed);
}

async::Task<> EditorEffectChainEdits::bypassEffect(ChainScope chain, std::int64_t index, bool bypassed)
{
    return queuedOn(chain, [this, index, bypassed](ChainScope chain) -> async::Task<> {
        // Runs whenever the step reports itself applied. While the global bypass is on, a change
        // the user makes here drops the effect's recorded flag, so lifting the bypass later does
        // not overwrite the user's choice.
        const auto applied = whileAlive(alive, [this, chain, index] {
            if (globalBypass)
                async::runDetached(releaseRecordedBypass(chain, index, alive));
            chainApplied(chain);
        });
        std::shared_ptr<EditorUndoAction> step;
        // The step's old value is taken as the opposite of the new one and is not read from the
        // engine. Bypassing passes false and true, so undo switches the effect on again.
        if (chain.has_value())
            step = std::make_shared<BypassEffectAction>(*chain, index, ! bypassed, bypassed, applied, alive);
        else
            step = std::make_shared<BypassMasterEffectAction>(index, ! bypassed, bypassed, applied, alive);
        // Record and saved chain follow inside the same turn, before another edit of this chain
        // can run.
        return undo.execute(step).then(whileAlive(alive, [this, chain, index, bypassed] {
            recordChainEdit(chain, "bypass", Json { { "index", index }, { "bypassed", bypassed } });
            return refreshSavedChain(chain);
        }));
    });
}

async::Task<> EditorEffectChainEdits::editsSettled()
{
    return editsSettledBody(alive);
}

// Waits for the effect edits asked so far: first for held ones that are free to go, then for the
// turns already queued on the chains.
async::Task<> EditorEffectChainEdits::editsSettledBody([[maybe_unused]] async::CancellationToken alive)
{
    // An edit held only until an earlier step ended (or behind one that was)
    // was asked before the step now asked: it takes its turn first.
    const auto freed = [this] {
        // An edit still waiting for a history step is left out. If that step itself waits here for
        // the chain work before it, counting the edit would make the two wait for each other.
        return std::any_of(heldEdits.begin(), heldEdits.end(),
                           [this](const auto& held) { return ! undo.historyStepAskedBy(held.second); });
    };
    // One signal stands for one edit leaving, and several may be free, so the map is tested again
    // after each.
    while (freed())
    {
        auto leaving = heldEditLeft.task();
        co_await leaving;
    }
    // Comes second because an edit leaves heldEdits only once it is queued on its turn; the other
    // order could miss one in between.
    auto settling = chains().chainTurnsSettled();
    co_await settling;
}

async::Task<> EditorEffectChainEdits::rowEffectParamLive(std::int64_t row, std::int64_t index, std::string paramId, Value value)
{
    return effectParamLive(row, index, std::move(paramId), std::move(value));
}

async::Task<> EditorEffectChainEdits::masterEffectParamLive(std::int64_t index, std::string paramId, Value value)
{
    return effectParamLive(std::nullopt, index, std::move(paramId), std::move(value));
}

// Sends a value to the engine without an undo step or a record, as while a control is being moved.
// The commit methods below make the undoable step.
async::Task<> EditorEffectChainEdits::effectParamLive(ChainScope chain, std::int64_t index, std::string paramId, Value value)
{
    return queuedOn(chain, [this, index, paramId, value](ChainScope chain) -> async::Task<> {
        auto sending = chain.has_value() ? TrameloEngine::setTrackEffect(*chain, index, paramId, value)
                                         : TrameloEngine::setMasterEffect(index, paramId, value);
        // The automation baseline is moved only after the engine call has finished, so a failed
        // call leaves the old baseline in place.
        return std::move(sending).then(whileAlive(alive, [this, chain, index, paramId, value] {
            registered.updateAutomationTargetBaselineForEffectParameter(index, paramId, value, chain);
        }));
    });
}

async::Task<> EditorEffectChainEdits::rowEffectParamCommitted(std::int64_t row, std::int64_t index, std::string paramId,
                                                              Value before, Value after)
{
    return effectParamCommitted(row, index, std::move(paramId), std::move(before), std::move(after));
}

async::Task<> EditorEffectChainEdits::rowEffectParamsCommitted(std::int64_t row, std::int64_t index, std::vector<EffectParamChange> changes,
                                                               std::string description)
{
    return effectParamsCommitted(row, index, std::move(changes), std::move(description));
}

async::Task<> EditorEffectChainEdits::masterEffectParamCommitted(std::int64_t index, std::string paramId, Value before,
                                                                 Value after)
{
    return effectParamCommitted(std::nullopt, index, std::move(paramId), std::move(before), std::move(after));
}

async::Task<> EditorEffectChainEdits::masterEffectParamsCommitted(std::int64_t index, std::vector<EffectParamChange> changes,
                                                                  std::string description)
{
    return effectParamsCommitted(std::nullopt, index, std::move(changes), std::move(description));
}

async::Task<> EditorEffectChainEdits::effectParamCommitted(ChainScope chain, std::int64_t index, std::string paramId,
                                                           Value before, Value after)
{
    // No description is passed on, so the single change becomes a plain parameter step under its
    // own description, with no compound around it.
    return effectParamsCommitted(chain, index, { EffectParamChange { std::move(paramId), std::move(before), std::move(after) } }, std::nullopt);
}

async::Task<> EditorEffectChainEdits::effectParamsCommitted(ChainScope chain, std::int64_t index, std::vector<EffectParamChange> changes,
                                                            std::optional<std::string> oneStepDescription)
{
    // The row's id is read now, before any wait. The index may belong to another row by the time a
    // capture has ended.
    return effectParamsCommittedOutsideCaptures(chain, chain.has_value() ? rowIdAt(*chain) : -1, index, std::move(changes),
                                             std::move(oneStepDescription), alive);
}

// A capture refuses steps from outside it: the release is recorded once it
// has ended, on the row's chain wherever the row is then; a row it deleted
// records nothing. A capture begun while the commit waited for its chain's
// turn refuses it there: the commit leaves the turn and waits again.
async::Task<> EditorEffectChainEdits::effectParamsCommittedOutsideCaptures(ChainScope chain, std::int64_t rowId, std::int64_t index,
                                                                        std::vector<EffectParamChange> changes,
                                                                        std::optional<std::string> oneStepDescription,
                                                                        [[maybe_unused]] async::CancellationToken alive)
{
    for (;;)
    {
        // Another capture may begin right after one ends, so the state is tested again and not
        // taken as settled after the first wait.
        while (undo.capturesFromOutside())
        {
            auto capturing = undo.afterCaptureFromOutside();
            co_await capturing;
            // The editor may have closed during the wait; the token is tested before any member is
            // used again.
            if (alive.isCancelled())
                co_return;
        }
        // Compares the id at the index with the one asked for and searches only if they differ. If
        // no row stood at the index when the commit was asked but one does now, the change was not
        // meant for it and is dropped.
        if (chain.has_value() && rowIdAt(*chain) != rowId)
        {
            const auto now = rowId < 0 ? std::nullopt : chainNow(chain, rowId);
            if (! now.has_value())
                co_return;
            chain = *now;
        }
        // A fresh flag for each round, so a refusal in an earlier round cannot be taken for one in
        // this round.
        const auto refused = std::make_shared<bool>(false);
        // The changes are copied, not moved, because a refused round has to send them again.
        auto committing = effectParamsCommittedNow(chain, index, changes, oneStepDescription, refused);
        co_await committing;
        if (! *refused || alive.isCancelled())
            co_return;
    }
}

async::Task<> EditorEffectChainEdits::effectParamsCommittedNow(ChainScope chain, std::int64_t index, std::vector<EffectParamChange> changes,
                                                               std::optional<std::string> oneStepDescription,
                                                               std::shared_ptr<bool> refused)
{
    return queuedOn(chain, [this, index, changes, oneStepDescription, refused](ChainScope chain) -> async::Task<> {
        // With no changes there would be no first step to take below, and no step is made.
        if (changes.empty())
            return async::Task<>::completed();
        // Tested once more inside the turn. The flag tells the loop in
        // effectParamsCommittedOutsideCaptures to wait and retry; a plain return without it would
        // lose the commit.
        if (undo.capturesFromOutside())
        {
            *refused = true;
            return async::Task<>::completed();
        }
        const auto applied = whileAlive(alive, [this, chain] { chainApplied(chain); });
        std::vector<EditorUndoActionPtr> steps;
        for (const auto& change : changes)
        {
            if (chain.has_value())
            {
                SetEffectParamAction::Target target;
                target.row = *chain;
                target.effectIndex = index;
                target.paramId = change.parameter;
                steps.push_back(std::make_shared<SetEffectParamAction>(target, effectParameterJson(change.before),
                                                                       effectParameterJson(change.after), applied, alive));
            }
            else
                steps.push_back(std::make_shared<SetMasterEffectParamAction>(index, "", change.parameter, effectParameterJson(change.before),
                                                                             effectParameterJson(change.after), applied, alive));
        }
        // One change without a description stands as its own step. Several, or any with a
        // description, become one compound step: three parameters set together are undone by a
        // single undo. Without a description the first step's text is used.
        auto step = steps.size() == 1 && ! oneStepDescription.has_value()
                        ? steps.front()
                        : std::make_shared<CompoundUndoAction>(oneStepDescription.value_or(steps.front()->description()), std::move(steps));
        return undo.execute(step).then(whileAlive(alive, [this, chain, index, changes] {
            for (const auto& change : changes)
            {
                recordChainEdit(chain, "param", Json { { "index", index },
                                                        { "param_id", change.parameter },
                                                        { "old_value", effectParameterJson(change.before) },
                                                        { "new_value", effectParameterJson(change.after) } });
                // Detached, so the engine reads for the event's plug-in name do not keep the
                // chain's turn.
                async::runDetached(trackPluginParameterCommitted(index, change.after, change.before, change.parameter,
                                                                 chain.has_value() ? "track" : "master", chain, alive));
            }
            return refreshSavedChain(chain);
        }));
    });
}

async::Task<> EditorEffectChainEdits::rowPresetCommitted(RowEffectsSnapshot before, RowEffectsSnapshot after)
{
    // The lambda is mutable because it writes the row's present index into its own copies of both
    // snapshots.
    return queuedOn(after.row, [this, before, after](ChainScope at) mutable -> async::Task<> {
        // The snapshots name the row where it is now.
        const auto row = *at;
        before.row = row;
        after.row = row;
        const auto counts = Json { { "row", row }, { "before_count", before.effects.size() }, { "after_count", after.effects.size() } };
        // The old chain is kept with the row's saved effects that cannot load here. Undoing the
        // preset therefore brings those slots back, and not just the effects that were running.
        auto step = std::make_shared<TrackPresetChangeAction>(
            "Load track preset", chains().retainSavedRowEffects(before), after,
            whileAlive(alive, [this](const RowEffectsSnapshot& chain) {
                // A full restore, not a metadata-only one as in executeChainChange: loading a
                // preset replaces the chain in the engine too. The result is dropped to fit the
                // callback's type.
                return chains().restoreSavedRowEffects(chain).then([](const EffectRestoreResult&) {});
            }),
            whileAlive(alive, [this, row] {
                services.refreshAudioEditorView({});
                async::runDetached(registered.refreshAutomationTargetsForRow(row));
                // The chain is rebuilt whole: the panel's effect is gone, not moved.
                registered.followTabletRowFxSelection(row);
            }));
        return undo.execute(step).then(whileAlive(alive, [this, row, counts] {
            services.recordProducerManualEdit("row_preset_commit", counts);
            registered.scheduleAutomationTargetsRefreshForRow(row);
        }));
    });
}

async::Task<> EditorEffectChainEdits::masterPresetCommitted(MasterEffectsSnapshot before, MasterEffectsSnapshot after)
{
    return queuedOn(std::nullopt, [this, before, after](ChainScope) -> async::Task<> {
        const auto counts = Json { { "before_count", before.effects.size() }, { "after_count", after.effects.size() } };
        // As for a row, the old chain keeps its unavailable slots so that undo can return them.
        // The new chain is taken as given.
        auto step = std::make_shared<MasterPresetChangeAction>(
            "Load master preset", chains().retainSavedMasterEffects(before), after, fullMasterRestore(),
            whileAlive(alive, [this] { registered.onMasterFxGraphChanged(); }));
        return undo.execute(step).then(
            whileAlive(alive, [this, counts] { services.recordProducerManualEdit("master_preset_commit", counts); }));
    });
}

// ---- Clipboard

async::Task<CopiedRowEffectsEntry> EditorEffectChainEdits::captureCopiedRowEffectsEntry(std::int64_t row)
{
    return copiedRowEffectsEntryNow(row, alive);
}

// Collects what a copy, paste or clear needs from a row: effects, plug-in automation lanes and the
// selected automation target. The lanes and target are read after the wait for the chain, so they
// match the project at that later moment.
async::Task<CopiedRowEffectsEntry> EditorEffectChainEdits::copiedRowEffectsEntryNow(std::int64_t row, async::CancellationToken)
{
    auto capturing = chains().captureSavedRowEffects(row);
    CopiedRowEffectsEntry entry;
    entry.effects = co_await capturing;
    entry.automationLanes = services.pluginAutomationLanesForRowSave(static_cast<std::size_t>(row));
    const auto index = static_cast<std::size_t>(row);
    // A row with no stored state, or with no target chosen, counts as having "volume" selected.
    entry.selectedAutomationTargetId = index < project.rowStates.size()
                                           ? project.rowStates[index].selectedAutomationTargetId.value_or("volume")
                                           : std::string("volume");
    co_return entry;
}

async::Task<> EditorEffectChainEdits::copyRowEffects(std::int64_t row)
{
    return copyRowEffectsNow(row, alive);
}

async::Task<> EditorEffectChainEdits::copyRowEffectsNow(std::int64_t row, async::CancellationToken)
{
    if (! rowInRange(row))
        co_return;
    auto capturing = captureCopiedRowEffectsEntry(row);
    const auto entry = co_await capturing;
    // Fresh slots are stored, so the clipboard is not tied to the row's effects and later edits to
    // the row do not reach it.
    storeCopiedEffects({ copiedEffects(entry.effects.effects), entry.automationLanes, entry.automationClips,
                         entry.selectedAutomationTargetId },
                       "Copied row effects.");
}

async::Task<> EditorEffectChainEdits::copyMasterEffects()
{
    return copyMasterEffectsNow(alive);
}

async::Task<> EditorEffectChainEdits::copyMasterEffectsNow(async::CancellationToken)
{
    auto capturing = chains().captureSavedMasterEffects();
    const auto captured = co_await capturing;
    // The master brings effects only. The missing target becomes an empty one on paste, so a row
    // that gets this entry ends with no stored target.
    storeCopiedEffects({ copiedEffects(captured.effects), {}, {}, std::nullopt }, "Copied master effects.");
}

// Rows and the master share one clipboard, so a copy from either replaces what was there and can
// be pasted on the other.
void EditorEffectChainEdits::storeCopiedEffects(EffectsClipboardEntry entry, const std::string& notice)
{
    objects.effectsClipboard = std::move(entry);
    services.refreshAudioEditorView({});
    services.showSmallNotice(notice);
}

async::Task<> EditorEffectChainEdits::pasteRowEffects(std::int64_t row)
{
    return queuedOn(row, [this](ChainScope at) { return pasteRowEffectsNow(*at, alive); });
}

async::Task<> EditorEffectChainEdits::pasteRowEffectsNow(std::int64_t row, async::CancellationToken)
{
    if (! rowInRange(row))
        co_return;
    if (! objects.effectsClipboard.has_value())
    {
        services.showSmallNotice("Copy effects first.");
        co_return;
    }
    // Copied before the wait, so effects the user copies while the row is being read do not change
    // what this paste brings.
    const auto clip = *objects.effectsClipboard;
    auto capturing = captureCopiedRowEffectsEntry(row);
    auto before = co_await capturing;
    // The rights may have gone while the chain was read: the step would be
    // refused, and the notice would say it was made.
    if (! services.allowProjectMutation())
        co_return;
    CopiedRowEffectsEntry after;
    // Uses the receiving row's index and id, not those of the row the effects came from.
    after.effects = RowEffectsSnapshot { row, rowIdAt(row), copiedEffects(clip.effects) };
    after.automationLanes = clip.automationLanes;
    after.automationClips = clip.automationClips;
    after.selectedAutomationTargetId = clip.selectedAutomationTargetId.value_or("");
    // Nothing onto nothing: a step would change nothing and empty the redo history.
    const auto index = static_cast<std::size_t>(row);
    if (index < project.rowStates.size() && pasteChangesNothing(project.rowStates[index], before, after))
    {
        // The user still gets the usual notice, as the row does hold what was pasted: nothing.
        services.showSmallNotice("Pasted row effects.");
        co_return;
    }
    const auto counts = countsOf(row, after);
    // Undo and redo hand the same applier the old or the new entry, so one function puts back
    // both. The row index is fixed in the step when it is made.
    auto step = std::make_shared<RowEffectsAutomationSnapshotAction>(
        "Paste track effects", std::move(before), std::move(after),
        whileAlive(alive, [this, row](const CopiedRowEffectsEntry& entry) { return applyCopiedRowEffectsEntry(row, entry); }));
    auto executing = undo.execute(step);
    co_await executing;
    services.recordProducerManualEdit("row_fx_paste", counts);
    services.showSmallNotice("Pasted row effects.");
}

async::Task<> EditorEffectChainEdits::clearRowEffects(std::int64_t row)
{
    return queuedOn(row, [this](ChainScope at) { return clearRowEffectsNow(*at, alive); });
}

async::Task<> EditorEffectChainEdits::clearRowEffectsNow(std::int64_t row, async::CancellationToken)
{
    if (! rowInRange(row))
        co_return;
    auto capturing = captureCopiedRowEffectsEntry(row);
    auto before = co_await capturing;
    // As for a paste: the chain was read over a wait.
    if (! services.allowProjectMutation())
        co_return;
    // Rows without effects but with effect automation lanes are not empty here, and the clear
    // removes those lanes too.
    if (holdsNothing(before))
    {
        services.showSmallNotice("This row has no effects to clear.");
        co_return;
    }
    // Taken from the old chain before it is moved into the step: the record tells how much was
    // cleared.
    const auto counts = countsOf(row, before);
    CopiedRowEffectsEntry after;
    after.effects = RowEffectsSnapshot { row, rowIdAt(row), {} };
    after.selectedAutomationTargetId = "volume";
    auto step = std::make_shared<RowEffectsAutomationSnapshotAction>(
        "Clear track effects", std::move(before), std::move(after),
        whileAlive(alive, [this, row](const CopiedRowEffectsEntry& entry) { return applyCopiedRowEffectsEntry(row, entry); }));
    auto executing = undo.execute(step);
    co_await executing;
    // The row has no effect left that could be selected, so the selection is cleared outright and
    // not matched to a chain.
    registered.clearTabletRowFxSelectionForRow(row);
    services.recordProducerManualEdit("row_fx_clear", counts);
    services.showSmallNotice("Cleared row effects.");
}

async::Task<> EditorEffectChainEdits::applyCopiedRowEffectsEntry(std::int64_t row, CopiedRowEffectsEntry entry)
{
    return applyCopiedRowEffectsEntryBody(row, std::move(entry), alive);
}

// Applies an entry for a paste, a clear and the undo of both. The order matters: the chain comes
// first, then the project's lanes, target and clips, then the automation targets, and the engine's
// automation last, as it is built from what came before.
async::Task<> EditorEffectChainEdits::applyCopiedRowEffectsEntryBody(std::int64_t row, CopiedRowEffectsEntry entry,
                                                                     async::CancellationToken)
{
    if (! services.allowProjectMutation() || ! rowInRange(row))
        co_return;
    // Only the effects are taken from the entry's snapshot; index and id are those of the row now.
    auto restoring = chains().restoreSavedRowEffects(RowEffectsSnapshot { row, rowIdAt(row), entry.effects.effects });
    co_await restoring;
    // The restore waits on the engine, and rows may have been deleted meanwhile. Without this test
    // the lanes could be written for a row that no longer exists.
    if (! rowInRange(row))
        co_return;
    const auto index = static_cast<std::size_t>(row);
    {
        // The list of row states may be shorter than the list of rows, so it is grown before the
        // reference into it is taken.
        if (project.rowStates.size() <= index)
            project.rowStates.resize(index + 1);
        auto& state = project.rowStates[index];
        // The volume lane stays the row's own whatever the entry holds.
        state.targetLanes.clear();
        for (const auto& lane : entry.automationLanes)
            if (lane.targetId != "volume")
                state.targetLanes.push_back({ lane, false });
        // An empty target is stored as no choice at all, which captureCopiedRowEffectsEntry later
        // reads as "volume".
        state.selectedAutomationTargetId = entry.selectedAutomationTargetId.empty()
                                               ? std::optional<std::string>()
                                               : std::optional<std::string>(entry.selectedAutomationTargetId);
        state.automationClips.clear();
        restoreAutomationClipsForRow(project, index, entry.automationClips);
    }
    services.refreshAudioEditorView({});
    auto targets = registered.refreshAutomationTargetsForRow(row);
    co_await targets;
    // Runs after the lanes and targets are in place, so the engine gets the automation of the new
    // chain and not of the one just replaced.
    auto syncing = services.syncNativeAutomationForRow(row);
    co_await syncing;
    objects.fxPanelRegistrations->refreshRowPanels(row);
    // A paste, a clear and their undo rebuild the chain whole, new instances and all.
    registered.followTabletRowFxSelection(row);
    services.refreshAudioEditorView({});
}

// The restore shared by master presets, pastes and clears. It rebuilds the chain in the engine as
// well, in contrast to the metadata-only restore of executeChainChange.
std::function<async::Task<>(const MasterEffectsSnapshot&)> EditorEffectChainEdits::fullMasterRestore()
{
    return whileAlive(alive, [this](const MasterEffectsSnapshot& chain) {
        return chains().restoreSavedMasterEffects(chain).then([](const EffectRestoreResult&) {});
    });
}

async::Task<> EditorEffectChainEdits::pasteMasterEffects(std::function<void()> afterApply)
{
    return queuedOn(std::nullopt, [this, afterApply](ChainScope) { return pasteMasterEffectsNow(afterApply, alive); });
}

async::Task<> EditorEffectChainEdits::pasteMasterEffectsNow(std::function<void()> afterApply, async::CancellationToken)
{
    if (! objects.effectsClipboard.has_value())
    {
        services.showSmallNotice("Copy effects first.");
        co_return;
    }
    // Copied before the wait, so a later copy by the user does not change this paste. Only the
    // effects are used; automation lanes copied from a row have no place on the master.
    MasterEffectsSnapshot after { copiedEffects(objects.effectsClipboard->effects) };
    auto capturing = chains().captureSavedMasterEffects();
    auto before = co_await capturing;
    if (! services.allowProjectMutation())
        co_return;
    // As on a row: an empty chain onto an empty master is no step.
    if (before.effects.empty() && after.effects.empty())
    {
        services.showSmallNotice("Pasted master effects.");
        co_return;
    }
    const auto count = after.effects.size();
    // A caller's afterApply replaces the usual graph callback and is not run in addition to it. As
    // the step keeps it, it also serves undo and redo.
    auto step = std::make_shared<MasterEffectsSnapshotAction>(
        "Paste master effects", std::move(before), std::move(after),
        fullMasterRestore(),
        whileAlive(alive, afterApply ? afterApply : std::function<void()>([this] { registered.onMasterFxGraphChanged(); })));
    auto executing = undo.execute(step);
    co_await executing;
    services.recordProducerManualEdit("master_fx_paste", Json { { "effect_count", count } });
    services.showSmallNotice("Pasted master effects.");
}

async::Task<> EditorEffectChainEdits::clearMasterEffects(std::function<void()> afterApply)
{
    return queuedOn(std::nullopt, [this, afterApply](ChainScope) { return clearMasterEffectsNow(afterApply, alive); });
}

async::Task<> EditorEffectChainEdits::clearMasterEffectsNow(std::function<void()> afterApply, async::CancellationToken)
{
    auto capturing = chains().captureSavedMasterEffects();
    auto before = co_await capturing;
    if (! services.allowProjectMutation())
        co_return;
    // An empty master makes no step, which leaves the undo history as it was.
    if (before.effects.empty())
    {
        services.showSmallNotice("Master has no effects to clear.");
        co_return;
    }
    const auto count = before.effects.size();
    auto step = std::make_shared<MasterEffectsSnapshotAction>(
        "Clear master effects", std::move(before), MasterEffectsSnapshot {},
        fullMasterRestore(),
        whileAlive(alive, afterApply ? afterApply : std::function<void()>([this] { registered.onMasterFxGraphChanged(); })));
    auto executing = undo.execute(step);
    co_await executing;
    services.recordProducerManualEdit("master_fx_clear", Json { { "effect_count", count } });
    services.showSmallNotice("Cleared master effects.");
}

// ---- Global effect bypass

async::Task<> EditorEffectChainEdits::toggleGlobalFxBypass(bool bypass)
{
    // A press while the last one still talks to the engine waits for it: interleaved,
    // the records would be read half-forced and the engine end unlike the switch.
    return bypassTurns.enqueue<void>([this, bypass] { return toggleGlobalFxBypassBody(bypass, alive); }, alive);
}

async::Task<> EditorEffectChainEdits::toggleGlobalFxBypassBody(bool bypass, async::CancellationToken lifetime)
{
    // A press towards the side the bypass is already on (the switch shown
    // stale by a rebuild) would record the forced flags as the user's, or
    // put back flags the user has changed since.
    if (! services.allowProjectMutation() || bypass == globalBypass)
        co_return;
    // The flags are recorded before any effect is forced off. The other way round, each record
    // would read "bypassed" and the user's own flags would be lost.
    if (bypass)
    {
        auto recording = snapshotFxBypassState(lifetime);
        co_await recording;
        auto forcing = forceBypassAllFx(lifetime);
        co_await forcing;
    }
    else
    {
        auto restoring = restoreFxBypassState(lifetime);
        co_await restoring;
    }
    // Set only after the engine calls have finished. Until then edits and captures act as on the
    // old side, and a toggle that fails midway leaves the switch where it was.
    globalBypass = bypass;
    services.refreshAudioEditorView({});
}

async::Task<std::string> EditorEffectChainEdits::renderWithBypassLifted(std::function<async::Task<std::string>()> render)
{
    // Goes through the same queue as the toggle, so the bypass cannot be switched while a render
    // is running with it lifted.
    return bypassTurns.enqueue<std::string>(
        [this, render = std::move(render)] { return renderWithBypassLiftedBody(render, alive); }, alive);
}

async::Task<std::string> EditorEffectChainEdits::renderWithBypassLiftedBody(std::function<async::Task<std::string>()> render,
                                                                            async::CancellationToken lifetime)
{
    // Without editing rights the bypass cannot be lifted, since the restore would do nothing. The
    // render then runs on the engine as it stands.
    const bool lifted = globalBypass && services.allowProjectMutation();
    if (lifted)
    {
        auto restoring = restoreFxBypassState(lifetime);
        co_await restoring;
    }
    std::string written;
    // A co_await is not allowed inside a catch handler. The failure is therefore kept, the bypass
    // put back, and the exception thrown again at the end, so a failed render does not leave the
    // effects switched on.
    std::exception_ptr failure;
    try
    {
        auto rendering = render();
        written = co_await rendering;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (lifted && ! lifetime.isCancelled())
    {
        // The records stay: only the effects they hold go off again, so one
        // the user switched (or added) while the bypass held keeps the user's flag.
        auto forcing = forceBypassAllFx(lifetime, true);
        co_await forcing;
        // Editing barred meanwhile: nothing was forced, and the switch says so.
        if (! services.allowProjectMutation())
        {
            globalBypass = false;
            services.refreshAudioEditorView({});
        }
    }
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return written;
}

std::vector<bool> EditorEffectChainEdits::chainsPlayedBy(std::int64_t row) const
{
    // A lead row's calls reach its group's chain; its own chain plays as well.
    const auto index = static_cast<std::size_t>(row);
    // The flags are passed to the engine calls as their "own" argument. An ordinary row gives one
    // pass with false; a group's lead gives two, false for the group's chain and true for its own.
    const bool leads = row >= 0 && index < project.rows.size()
                       && trackGroupLedBy(project.trackGroups, project.rows[index].rowId) != nullptr;
    return leads ? std::vector<bool> { false, true } : std::vector<bool> { false };
}

async::Task<> EditorEffectChainEdits::snapshotFxBypassState(async::CancellationToken)
{
    // Records of an earlier bypass are dropped here and not on restore, because a render lifts and
    // returns the bypass on the same records.
    recordedRowBypass.clear();
    recordedMasterBypass.clear();
    for (std::int64_t row = 0; static_cast<std::size_t>(row) < project.rows.size(); ++row)
    {
        for (const bool own : chainsPlayedBy(row))
        {
            auto readingNames = TrameloEngine::getTrackEffectsForRow(row, own);
            const auto count = (co_await readingNames).size();
            if (count == 0)
                continue;
            auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row, own);
            const auto instances = co_await readingInstances;
            // Flags are stored under the instance id, not the position, so that effects can be
            // moved while the bypass is on. An effect without an id cannot be found again and is
            // not recorded.
            for (std::size_t j = 0; j < count; ++j)
            {
                auto reading = TrameloEngine::getRowEffectBypassState(row, static_cast<std::int64_t>(j), own);
                const bool flag = co_await reading;
                if (j < instances.size() && ! trimmed(instances[j]).empty())
                    recordedRowBypass[trimmed(instances[j])] = flag;
            }
        }
        const auto index = static_cast<std::size_t>(row);
        auto& local = rowTable.localState(index);
        // For a row without a stored state the fallbacks are the same gain and pan that
        // forceBypassAllFx sends.
        local.bypassSavedGain = index < project.rowStates.size() ? project.rowStates[index].gain : 2.0;
        local.bypassSavedPan = index < project.rowStates.size() ? project.rowStates[index].pan : 0.5;
    }
    auto readingMaster = TrameloEngine::getMasterEffects();
    const auto masterCount = (co_await readingMaster).size();
    auto readingMasterInstances = TrameloEngine::getMasterEffectInstanceIds();
    const auto masterInstances = co_await readingMasterInstances;
    for (std::size_t j = 0; j < masterCount && j < masterInstances.size(); ++j)
    {
        auto reading = TrameloEngine::getMasterEffectBypassState(static_cast<std::int64_t>(j));
        const bool flag = co_await reading;
        if (const auto instance = trimmed(masterInstances[j]); ! instance.empty())
            recordedMasterBypass[instance] = flag;
    }
}

// Switches effects off in the engine and flattens each row's mix and automation there. With
// recordedOnly, as after a render, an effect without a recorded flag is left as the user set it.
async::Task<> EditorEffectChainEdits::forceBypassAllFx(async::CancellationToken, bool recordedOnly)
{
    if (! services.allowProjectMutation())
        co_return;
    for (std::int64_t row = 0; static_cast<std::size_t>(row) < project.rows.size(); ++row)
    {
        for (const bool own : chainsPlayedBy(row))
        {
            auto readingNames = TrameloEngine::getTrackEffectsForRow(row, own);
            const auto count = static_cast<std::int64_t>((co_await readingNames).size());
            std::vector<std::string> instances;
            // The instance ids are needed only to look up records, so a full bypass saves this
            // engine call.
            if (recordedOnly && count > 0)
            {
                auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row, own);
                instances = co_await readingInstances;
            }
            for (std::int64_t j = 0; j < count; ++j)
            {
                const auto at = static_cast<std::size_t>(j);
                if (recordedOnly && (at >= instances.size() || ! recordedRowBypass.contains(trimmed(instances[at]))))
                    continue;
                auto bypassing = TrameloEngine::bypassRowEffect(row, j, true, own);
                co_await bypassing;
            }
        }
        auto gain = TrameloEngine::setRowGain(row, 2.0);
        co_await gain;
        auto pan = TrameloEngine::setRowPan(row, 0.5);
        co_await pan;
        // The row's volume automation becomes a single point, and effect automation is removed, in
        // the engine only. The project keeps its lanes, from which restoreFxBypassState sends the
        // automation again.
        auto flat = TrameloEngine::setTrackAutomationPoints(row, volumePointsForEngine({ { 0.0, 0.75 } }));
        co_await flat;
        auto clearing = TrameloEngine::clearTrackEffectAutomationForRow(row);
        co_await clearing;
    }
    auto readingMaster = TrameloEngine::getMasterEffects();
    const auto masterCount = static_cast<std::int64_t>((co_await readingMaster).size());
    std::vector<std::string> masterInstances;
    if (recordedOnly && masterCount > 0)
    {
        auto readingInstances = TrameloEngine::getMasterEffectInstanceIds();
        masterInstances = co_await readingInstances;
    }
    for (std::int64_t j = 0; j < masterCount; ++j)
    {
        const auto at = static_cast<std::size_t>(j);
        if (recordedOnly && (at >= masterInstances.size() || ! recordedMasterBypass.contains(trimmed(masterInstances[at]))))
            continue;
        auto bypassing = TrameloEngine::bypassMasterEffect(j, true);
        co_await bypassing;
    }
}

// Gives each recorded effect its flag back, then sends the rows' gain, pan and automation from the
// project. The records are left in place, so the bypass can be forced again from them.
async::Task<> EditorEffectChainEdits::restoreFxBypassState(async::CancellationToken)
{
    if (! services.allowProjectMutation())
        co_return;
    for (std::int64_t row = 0; static_cast<std::size_t>(row) < project.rows.size(); ++row)
    {
        for (const bool own : chainsPlayedBy(row))
        {
            // Effects are found by instance: one added, removed or moved meanwhile keeps its own flag,
            // and so does a chain that changed rows (a lead that stopped leading plays its own as its row's).
            auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row, own);
            const auto instances = co_await readingInstances;
            for (std::size_t j = 0; j < instances.size(); ++j)
            {
                const auto flag = recordedRowBypass.find(trimmed(instances[j]));
                if (flag == recordedRowBypass.end())
                    continue;
                auto bypassing = TrameloEngine::bypassRowEffect(row, static_cast<std::int64_t>(j), flag->second, own);
                co_await bypassing;
            }
        }
        // The bypass never changes the editor's mix, so it is what played before,
        // unless the user moved (or undid) a fader meanwhile: then it is what the mixer shows.
        const auto index = static_cast<std::size_t>(row);
        const auto& local = rowTable.localState(index);
        // The project's present mix comes before the values saved when the bypass began; those
        // serve only for a row that has no stored state.
        const auto* mix = index < project.rowStates.size() ? &project.rowStates[index] : nullptr;
        auto gain = TrameloEngine::setRowGain(row, mix != nullptr ? mix->gain : local.bypassSavedGain);
        co_await gain;
        auto pan = TrameloEngine::setRowPan(row, mix != nullptr ? mix->pan : local.bypassSavedPan);
        co_await pan;
        // Comes after gain and pan, and puts back the automation that the bypass had flattened and
        // cleared in the engine.
        auto syncing = services.syncNativeAutomationForRow(row);
        co_await syncing;
    }
    auto readingMasterInstances = TrameloEngine::getMasterEffectInstanceIds();
    const auto masterInstances = co_await readingMasterInstances;
    for (std::size_t j = 0; j < masterInstances.size(); ++j)
        if (const auto flag = recordedMasterBypass.find(trimmed(masterInstances[j])); flag != recordedMasterBypass.end())
        {
            auto bypassing = TrameloEngine::bypassMasterEffect(static_cast<std::int64_t>(j), flag->second);
            co_await bypassing;
        }
}

// Forgets the recorded flag of one effect. From then on restoreFxBypassState passes over it, and
// so does a forced bypass limited to recorded effects, so the effect keeps the flag the user gave
// it.
async::Task<> EditorEffectChainEdits::releaseRecordedBypass(ChainScope chain, std::int64_t index,
                                                           async::CancellationToken)
{
    auto readingInstances = chain.has_value() ? TrameloEngine::getTrackEffectInstanceIdsForRow(*chain)
                                              : TrameloEngine::getMasterEffectInstanceIds();
    const auto instances = co_await readingInstances;
    auto& recorded = chain.has_value() ? recordedRowBypass : recordedMasterBypass;
    // The record is keyed by instance id, so the index is first turned into an id. An index past
    // the engine's list removes nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < instances.size())
        recorded.erase(trimmed(instances[static_cast<std::size_t>(index)]));
}

// While the global bypass is on, a chain read from the engine shows the forced flags. This puts
// the user's recorded flags into the captured copy, so that a saved chain or an undo step does not
// keep the forced ones. Effects without a record keep what was read.
void EditorEffectChainEdits::applyRecordedBypass(bool master, EffectChain& captured) const
{
    if (! globalBypass)
        return;
    const auto& recorded = master ? recordedMasterBypass : recordedRowBypass;
    for (auto& effect : captured)
        if (const auto flag = recorded.find(trimmed(effect.runtimeInstanceId)); flag != recorded.end())
            effect.bypassed = flag->second;
}

} // namespace tramelo
