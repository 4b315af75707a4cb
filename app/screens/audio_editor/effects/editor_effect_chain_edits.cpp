#include "app/screens/audio_editor/effects/editor_effect_chain_edits.h"

#include "app/core/analytics/analytics_sink.h"
#include "app/core/debug_log.h"
#include "app/core/required_services.h"
#include "app/core/text_units.h"
#include "app/helpers/effect_chains/effect_parameter_value.h"
#include "app/screens/audio_editor/automation_clip_folding.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_analytics_format.h"
#include "app/screens/audio_editor/editor_row_table.h"
#include "app/screens/audio_editor/native_automation_points.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/effect_chain_undo_actions.h"
#include "app/screens/audio_editor/effect_undo_actions.h"
#include "app/screens/audio_editor/effects/editor_effect_chains.h"
#include "app/screens/audio_editor/project_model.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>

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

EffectChain copiedEffects(const EffectChain& effects)
{
    EffectChain copies;
    copies.reserve(effects.size());
    for (const auto& effect : effects)
        copies.push_back(copiedEffect(effect));
    return copies;
}

Json countsOf(std::int64_t row, const CopiedRowEffectsEntry& entry)
{
    return Json { { "row", row },
                  { "effect_count", entry.effects.effects.size() },
                  { "automation_lane_count", entry.automationLanes.size() },
                  { "automation_clip_count", entry.automationClips.size() } };
}

bool containsSlot(const EffectChain& chain, const EffectSnapshot& slot)
{
    return std::any_of(chain.begin(), chain.end(), [&slot](const EffectSnapshot& e) { return sameSlotIdentity(e, slot); });
}

} // namespace

std::string analyticsPluginName(const std::string& pathOrName)
{
    const auto name = trimmed(pathOrName);
    if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos)
        return name;
    auto file = name.substr(name.find_last_of("/\\") + 1);
    if (const auto dot = file.rfind('.'); dot != std::string::npos && dot > 0)
        file.erase(dot);
    return file;
}

EditorEffectChainEdits::EditorEffectChainEdits(Session session, Services given)
    : project(session.project), rowTable(session.rows), objects(session.objects), undo(session.undo), alive(session.alive), services(std::move(given))
{
    requireServices("The effect chain edits",
                    { { static_cast<bool>(services.allowProjectMutation), "allowProjectMutation" },
                      { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
                      { static_cast<bool>(services.recordProducerManualEdit), "recordProducerManualEdit" },
                      { static_cast<bool>(services.showSmallNotice), "showSmallNotice" },
                      { static_cast<bool>(services.pluginAutomationLanesForRowSave), "pluginAutomationLanesForRowSave" },
                      { static_cast<bool>(services.syncNativeAutomationForRow), "syncNativeAutomationForRow" } });
}

EditorEffectChains& EditorEffectChainEdits::chains() const
{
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
    return rowInRange(row) ? project.rows[static_cast<std::size_t>(row)].rowId : -1;
}

bool EditorEffectChainEdits::hasCopiedEffects() const noexcept
{
    return objects.effectsClipboard.has_value();
}

template <typename T>
async::Task<T> EditorEffectChainEdits::queuedOnRow(std::int64_t row, std::function<async::Task<T>()> edit)
{
    return rowQueues[rowIdAt(row)].enqueue<T>(std::move(edit), alive);
}

template <typename T>
async::Task<T> EditorEffectChainEdits::queuedOnMaster(std::function<async::Task<T>()> edit)
{
    return masterQueue.enqueue<T>(std::move(edit), alive);
}

void EditorEffectChainEdits::refreshRow(std::int64_t row)
{
    services.refreshAudioEditorView({});
    if (objects.refreshRowFxUi)
        objects.refreshRowFxUi(row);
}

void EditorEffectChainEdits::trackPluginEvent(const char* event, const std::string& pathOrName, const char* scope,
                                              std::optional<std::int64_t> row) const
{
    Json properties { { "plugin_name", analyticsPluginName(pathOrName) }, { "scope", scope }, { "project_id", project.projectId } };
    if (row.has_value())
        properties["row_index"] = *row;
    analytics::track(event, std::move(properties));
}

async::Task<> EditorEffectChainEdits::trackPluginParameterCommitted(std::int64_t index, Value after, Value before,
                                                                    std::string paramId, std::string scope,
                                                                    std::optional<std::int64_t> row) const
{
    try
    {
        std::vector<std::string> names;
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
    catch (const std::exception&)
    {
        debugPrint("[AudioEditor] parameter analytics skipped");
    }
}

// ---- Project chains

async::Task<std::vector<ProjectEffectSlot>> EditorEffectChainEdits::rowProjectEffectSlots(std::int64_t row)
{
    auto& effectChains = chains();
    const auto saved = project.rowEffects.find(rowIdAt(row));
    const auto unavailable = [&effectChains](const EffectSnapshot& e) { return effectChains.effectUnavailable(e); };
    if (saved == project.rowEffects.end() || std::none_of(saved->second.begin(), saved->second.end(), unavailable))
        co_return std::vector<ProjectEffectSlot> {};
    auto capturing = effectChains.captureSavedRowEffects(row);
    const auto chain = co_await capturing;
    co_return projectEffectSlots(chain.effects, unavailable);
}

async::Task<> EditorEffectChainEdits::executeRowChainChange(std::string description, RowEffectsSnapshot before,
                                                            RowEffectsSnapshot after,
                                                            std::shared_ptr<NativeEffectGraphMutationAction> engineStep)
{
    EffectChain missing;
    for (const auto& effect : before.effects)
        if (chains().effectUnavailable(effect))
            missing.push_back(effect);
    const auto row = after.row;
    auto step = std::make_shared<TrackPresetChangeAction>(
        std::move(description), std::move(before), std::move(after),
        [this, missing](const RowEffectsSnapshot& chain) -> async::Task<> {
            // Missing slots stay missing in whichever chain the step lands on.
            for (const auto& effect : chain.effects)
                if (containsSlot(missing, effect))
                    objects.unavailableEffectSnapshots.insert(effect);
            EffectRestoreOptions options;
            options.metadataOnly = true;
            return chains().restoreSavedRowEffects(chain, options).then([](const EffectRestoreResult&) {});
        },
        [this, row] {
            refreshRow(row);
            async::runDetached(registered.refreshAutomationTargetsForRow(row));
        },
        std::move(engineStep));
    co_await undo.execute(step);
}

async::Task<bool> EditorEffectChainEdits::removeRowEffectWithUnavailableSlots(std::int64_t row, std::int64_t index)
{
    auto& effectChains = chains();
    const auto unavailable = [&effectChains](const EffectSnapshot& e) { return effectChains.effectUnavailable(e); };
    const auto saved = project.rowEffects.find(rowIdAt(row));
    if (saved == project.rowEffects.end() || std::none_of(saved->second.begin(), saved->second.end(), unavailable))
        co_return false;
    auto capturing = effectChains.captureSavedRowEffects(row);
    const auto before = co_await capturing;
    const auto slots = projectEffectSlots(before.effects, unavailable);
    if (std::none_of(slots.begin(), slots.end(), [](const ProjectEffectSlot& s) { return ! s.liveIndex.has_value(); }))
        co_return false;
    const auto found = std::find_if(slots.begin(), slots.end(), [index](const ProjectEffectSlot& s) { return s.liveIndex == index; });
    if (found == slots.end())
        co_return true;
    const auto position = static_cast<std::size_t>(found - slots.begin());
    const auto& removed = found->snapshot;

    auto after = before;
    after.effects.erase(after.effects.begin() + static_cast<std::ptrdiff_t>(position));
    std::shared_ptr<NativeEffectGraphMutationAction> engineStep;
    if (const auto instance = trimmed(removed.runtimeInstanceId); ! instance.empty())
    {
        std::int64_t occurrence = 0;
        for (std::size_t p = 0; p < position; ++p)
            if (slots[p].liveIndex.has_value() && slots[p].snapshot.effectId == removed.effectId)
                ++occurrence;
        engineStep = std::make_shared<RemoveEffectInstanceAction>(
            row, index, instance, occurrence, removed, [] {},
            [this, row](std::string oldId, std::string newId) {
                return registered.remapRowEffectAutomationInstance(row, std::move(oldId), std::move(newId));
            });
    }
    else
        engineStep = std::make_shared<RemoveEffectAction>(row, index, removed.effectId, [] {}, false, removed);
    auto executing = executeRowChainChange("Remove track effect", before, std::move(after), std::move(engineStep));
    co_await executing;
    co_return true;
}

async::Task<> EditorEffectChainEdits::removeUnavailableRowEffect(std::int64_t row, EffectSnapshot snapshot)
{
    return queuedOnRow<void>(row, [this, row, snapshot] { return removeUnavailableRowEffectNow(row, snapshot); });
}

async::Task<> EditorEffectChainEdits::removeUnavailableRowEffectNow(std::int64_t row, EffectSnapshot snapshot)
{
    if (! services.allowProjectMutation() || ! rowInRange(row))
        co_return;
    auto capturing = chains().captureSavedRowEffects(row);
    const auto before = co_await capturing;
    // The panel's copy may have lost the slot's identity on the way: the same content counts.
    auto found = std::find_if(before.effects.begin(), before.effects.end(),
                              [&snapshot](const EffectSnapshot& e) { return sameSlotIdentity(e, snapshot); });
    if (found == before.effects.end())
        found = std::find(before.effects.begin(), before.effects.end(), snapshot);
    if (found == before.effects.end() || ! chains().effectUnavailable(*found))
        co_return;
    auto after = before;
    after.effects.erase(after.effects.begin() + (found - before.effects.begin()));
    auto executing = executeRowChainChange("Remove unavailable track effect", before, std::move(after), nullptr);
    co_await executing;
}

async::Task<> EditorEffectChainEdits::reorderRowProjectEffectSlots(std::int64_t row, std::int64_t from, std::int64_t to)
{
    return queuedOnRow<void>(row, [this, row, from, to] { return reorderRowProjectEffectSlotsNow(row, from, to); });
}

async::Task<> EditorEffectChainEdits::reorderRowProjectEffectSlotsNow(std::int64_t row, std::int64_t from, std::int64_t to)
{
    if (! services.allowProjectMutation() || ! rowInRange(row))
        co_return;
    auto& effectChains = chains();
    auto capturing = effectChains.captureSavedRowEffects(row);
    const auto before = co_await capturing;
    const auto size = static_cast<std::int64_t>(before.effects.size());
    if (from < 0 || from >= size || to < 0 || to >= size)
        co_return;
    const auto unavailable = [&effectChains](const EffectSnapshot& e) { return effectChains.effectUnavailable(e); };
    const auto slots = projectEffectSlots(before.effects, unavailable);
    const auto moved = slots[static_cast<std::size_t>(from)].liveIndex;
    auto after = before;
    auto entry = after.effects[static_cast<std::size_t>(from)];
    after.effects.erase(after.effects.begin() + from);
    after.effects.insert(after.effects.begin() + to, std::move(entry));
    const auto newLive = static_cast<std::int64_t>(std::count_if(after.effects.begin(), after.effects.begin() + to,
                                                                 [&](const EffectSnapshot& e) { return ! unavailable(e); }));
    std::shared_ptr<NativeEffectGraphMutationAction> engineStep;
    if (moved.has_value() && *moved != newLive)
        engineStep = std::make_shared<ReorderEffectAction>(row, *moved, newLive, [] {});
    auto executing = executeRowChainChange("Reorder track effects", before, std::move(after), std::move(engineStep));
    co_await executing;
}

// ---- Row chain edits

async::Task<> EditorEffectChainEdits::insertRowEffect(std::int64_t row, std::string pathOrName)
{
    return queuedOnRow<void>(row, [this, row, pathOrName] { return insertRowEffectNow(row, pathOrName); });
}

async::Task<> EditorEffectChainEdits::insertRowEffectNow(std::int64_t row, std::string pathOrName)
{
    auto step = std::make_shared<InsertEffectAction>(row, pathOrName, [this, row] { refreshRow(row); });
    auto executing = undo.execute(step);
    co_await executing;
    if (! step->wasInserted())
    {
        services.showSmallNotice("Could not load this effect plugin.");
        co_return;
    }
    auto refreshing = chains().refreshPersistedEffectSnapshotForRow(row);
    co_await refreshing;
    registered.scheduleAutomationTargetsRefreshForRow(row);
    services.recordProducerManualEdit("row_fx_insert", Json { { "row", row }, { "effect", pathOrName } });
    trackPluginEvent("plugin_inserted", pathOrName, "track", row);
}

async::Task<> EditorEffectChainEdits::removeRowEffect(std::int64_t row, std::int64_t index, std::string name, bool engineOnly)
{
    return queuedOnRow<void>(row, [this, row, index, name, engineOnly]() -> async::Task<> {
        if (! engineOnly)
            return removeRowEffectNow(row, index, name);
        return TrameloEngine::removeTrackEffect(row, index).then([this, row, index] {
            registered.syncTabletRowFxSelectionAfterRemove(row, index);
        });
    });
}

async::Task<> EditorEffectChainEdits::removeRowEffectNow(std::int64_t row, std::int64_t index, std::string name)
{
    auto composite = removeRowEffectWithUnavailableSlots(row, index);
    if (! co_await composite)
    {
        auto step = std::make_shared<RemoveEffectAction>(
            row, index, name, [this, row] { refreshRow(row); }, false, std::nullopt,
            [this, row](std::string oldId, std::string newId) {
                return registered.remapRowEffectAutomationInstance(row, std::move(oldId), std::move(newId));
            });
        auto executing = undo.execute(step);
        co_await executing;
        auto refreshing = chains().refreshPersistedEffectSnapshotForRow(row);
        co_await refreshing;
    }
    registered.syncTabletRowFxSelectionAfterRemove(row, index);
    services.recordProducerManualEdit("row_fx_remove", Json { { "row", row }, { "index", index }, { "effect", name } });
    trackPluginEvent("plugin_removed", name, "track", row);
    registered.scheduleAutomationTargetsRefreshForRow(row);
}

async::Task<> EditorEffectChainEdits::reorderRowEffects(std::int64_t row, std::int64_t from, std::int64_t to)
{
    return queuedOnRow<void>(row, [this, row, from, to]() -> async::Task<> {
        auto step = std::make_shared<ReorderEffectAction>(row, from, to, [this, row] { refreshRow(row); });
        return undo.execute(step).then([this, row, from, to] {
            services.recordProducerManualEdit("row_fx_reorder", Json { { "row", row }, { "from", from }, { "to", to } });
            registered.scheduleAutomationTargetsRefreshForRow(row);
            async::runDetached(chains().refreshPersistedEffectSnapshotForRow(row));
        });
    });
}

async::Task<> EditorEffectChainEdits::bypassRowEffect(std::int64_t row, std::int64_t index, bool bypassed)
{
    return queuedOnRow<void>(row, [this, row, index, bypassed]() -> async::Task<> {
        auto step = std::make_shared<BypassEffectAction>(row, index, ! bypassed, bypassed, [this, row] { refreshRow(row); });
        return undo.execute(step).then([this, row, index, bypassed] {
            services.recordProducerManualEdit("row_fx_bypass", Json { { "row", row }, { "index", index }, { "bypassed", bypassed } });
            async::runDetached(chains().refreshPersistedEffectSnapshotForRow(row));
        });
    });
}

async::Task<> EditorEffectChainEdits::rowEffectParamLive(std::int64_t row, std::int64_t index, std::string paramId, Value value)
{
    return queuedOnRow<void>(row, [this, row, index, paramId, value]() -> async::Task<> {
        if (! services.allowProjectMutation())
            return async::Task<>::completed();
        return TrameloEngine::setTrackEffect(row, index, paramId, value).then([this, row, index, paramId, value] {
            registered.updateAutomationTargetBaselineForEffectParameter(index, paramId, value, row);
        });
    });
}

async::Task<> EditorEffectChainEdits::rowEffectParamCommitted(std::int64_t row, std::int64_t index, std::string paramId,
                                                              Value before, Value after)
{
    return queuedOnRow<void>(row, [this, row, index, change = EffectParamChange { paramId, before, after }]() {
        return commitRowEffectParamsNow(row, index, { change }, std::nullopt, alive);
    });
}

async::Task<> EditorEffectChainEdits::rowEffectParamsCommitted(std::int64_t row, std::int64_t index, std::vector<EffectParamChange> changes,
                                                               std::string description)
{
    return queuedOnRow<void>(row, [this, row, index, changes, description]() {
        return commitRowEffectParamsNow(row, index, changes, description, alive);
    });
}

async::Task<> EditorEffectChainEdits::commitRowEffectParamsNow(std::int64_t row, std::int64_t index, std::vector<EffectParamChange> changes,
                                                               std::optional<std::string> oneStepDescription,
                                                               [[maybe_unused]] async::CancellationToken alive)
{
    if (changes.empty())
        co_return;
    std::vector<EditorUndoActionPtr> steps;
    for (const auto& change : changes)
    {
        SetEffectParamAction::Target target;
        target.row = row;
        target.effectIndex = index;
        target.paramId = change.parameter;
        steps.push_back(std::make_shared<SetEffectParamAction>(target, effectParameterJson(change.before), effectParameterJson(change.after),
                                                               [this, row] { refreshRow(row); }));
    }
    auto step = steps.size() == 1 && ! oneStepDescription.has_value()
                    ? steps.front()
                    : std::make_shared<CompoundUndoAction>(oneStepDescription.value_or(steps.front()->description()), std::move(steps));
    co_await undo.execute(step);
    for (const auto& change : changes)
    {
        services.recordProducerManualEdit("row_fx_param", Json { { "row", row },
                                                                 { "index", index },
                                                                 { "param_id", change.parameter },
                                                                 { "old_value", effectParameterJson(change.before) },
                                                                 { "new_value", effectParameterJson(change.after) } });
        async::runDetached(trackPluginParameterCommitted(index, change.after, change.before, change.parameter, "track", row));
    }
    async::runDetached(chains().refreshPersistedEffectSnapshotForRow(row));
}

async::Task<> EditorEffectChainEdits::rowPresetCommitted(RowEffectsSnapshot before, RowEffectsSnapshot after)
{
    const auto row = after.row;
    return queuedOnRow<void>(row, [this, row, before, after]() -> async::Task<> {
        const auto counts = Json { { "row", row }, { "before_count", before.effects.size() }, { "after_count", after.effects.size() } };
        auto step = std::make_shared<TrackPresetChangeAction>(
            "Load track preset", chains().retainSavedRowEffects(before), after,
            [this](const RowEffectsSnapshot& chain) {
                return chains().restoreSavedRowEffects(chain).then([](const EffectRestoreResult&) {});
            },
            [this, row] {
                services.refreshAudioEditorView({});
                async::runDetached(registered.refreshAutomationTargetsForRow(row));
            });
        return undo.execute(step).then([this, row, counts] {
            services.recordProducerManualEdit("row_preset_commit", counts);
            registered.scheduleAutomationTargetsRefreshForRow(row);
        });
    });
}

// ---- Master chain edits

async::Task<> EditorEffectChainEdits::insertMasterEffect(std::string pathOrName)
{
    return queuedOnMaster<void>([this, pathOrName] { return insertMasterEffectNow(pathOrName); });
}

async::Task<> EditorEffectChainEdits::insertMasterEffectNow(std::string pathOrName)
{
    auto step = std::make_shared<InsertMasterEffectAction>(pathOrName, [this] { registered.onMasterFxGraphChanged(); });
    auto executing = undo.execute(step);
    co_await executing;
    if (! step->wasInserted())
    {
        services.showSmallNotice("Could not load this effect plugin.");
        co_return;
    }
    auto refreshing = chains().refreshPersistedMasterEffectSnapshot();
    co_await refreshing;
    registered.scheduleAutomationTargetsRefreshForAllRows();
    services.recordProducerManualEdit("master_fx_insert", Json { { "effect", pathOrName } });
    trackPluginEvent("plugin_inserted", pathOrName, "master", std::nullopt);
}

async::Task<> EditorEffectChainEdits::removeMasterEffect(std::int64_t index, std::string name, bool engineOnly)
{
    return queuedOnMaster<void>([this, index, name, engineOnly]() -> async::Task<> {
        if (engineOnly)
            return TrameloEngine::removeMasterEffect(index);
        return removeMasterEffectNow(index, name);
    });
}

async::Task<> EditorEffectChainEdits::removeMasterEffectNow(std::int64_t index, std::string name)
{
    auto step = std::make_shared<RemoveMasterEffectAction>(index, name, [this] { registered.onMasterFxGraphChanged(); });
    auto executing = undo.execute(step);
    co_await executing;
    auto refreshing = chains().refreshPersistedMasterEffectSnapshot();
    co_await refreshing;
    registered.scheduleAutomationTargetsRefreshForAllRows();
    services.recordProducerManualEdit("master_fx_remove", Json { { "index", index }, { "effect", name } });
    trackPluginEvent("plugin_removed", name, "master", std::nullopt);
}

async::Task<> EditorEffectChainEdits::reorderMasterEffects(std::int64_t from, std::int64_t to)
{
    return queuedOnMaster<void>([this, from, to]() -> async::Task<> {
        auto step = std::make_shared<ReorderMasterEffectAction>(from, to, [this] { registered.onMasterFxGraphChanged(); });
        return undo.execute(step).then([this, from, to] {
            registered.scheduleAutomationTargetsRefreshForAllRows();
            services.recordProducerManualEdit("master_fx_reorder", Json { { "from", from }, { "to", to } });
            async::runDetached(chains().refreshPersistedMasterEffectSnapshot());
        });
    });
}

async::Task<> EditorEffectChainEdits::bypassMasterEffect(std::int64_t index, bool bypassed)
{
    return queuedOnMaster<void>([this, index, bypassed]() -> async::Task<> {
        auto step = std::make_shared<BypassMasterEffectAction>(index, ! bypassed, bypassed,
                                                               [this] { registered.onMasterFxGraphChanged(); });
        return undo.execute(step).then([this, index, bypassed] {
            services.recordProducerManualEdit("master_fx_bypass", Json { { "index", index }, { "bypassed", bypassed } });
            async::runDetached(chains().refreshPersistedMasterEffectSnapshot());
        });
    });
}

async::Task<> EditorEffectChainEdits::masterEffectParamCommitted(std::int64_t index, std::string paramId, Value before,
                                                                 Value after)
{
    return queuedOnMaster<void>([this, index, paramId, before, after]() -> async::Task<> {
        auto step = std::make_shared<SetMasterEffectParamAction>(index, "", paramId, effectParameterJson(before),
                                                                 effectParameterJson(after),
                                                                 [this] { registered.onMasterFxGraphChanged(); });
        return undo.execute(step).then([this, index, paramId, before, after] {
            services.recordProducerManualEdit("master_fx_param", Json { { "index", index },
                                                                        { "param_id", paramId },
                                                                        { "old_value", effectParameterJson(before) },
                                                                        { "new_value", effectParameterJson(after) } });
            async::runDetached(trackPluginParameterCommitted(index, after, before, paramId, "master", std::nullopt));
            async::runDetached(chains().refreshPersistedMasterEffectSnapshot());
        });
    });
}

// ---- Clipboard

async::Task<CopiedRowEffectsEntry> EditorEffectChainEdits::captureCopiedRowEffectsEntry(std::int64_t row)
{
    auto capturing = chains().captureSavedRowEffects(row);
    CopiedRowEffectsEntry entry;
    entry.effects = co_await capturing;
    entry.automationLanes = services.pluginAutomationLanesForRowSave(static_cast<std::size_t>(row));
    const auto index = static_cast<std::size_t>(row);
    entry.selectedAutomationTargetId = index < project.rowStates.size()
                                           ? project.rowStates[index].selectedAutomationTargetId.value_or("volume")
                                           : std::string("volume");
    co_return entry;
}

async::Task<> EditorEffectChainEdits::copyRowEffects(std::int64_t row)
{
    if (! rowInRange(row))
        co_return;
    auto capturing = captureCopiedRowEffectsEntry(row);
    const auto entry = co_await capturing;
    EffectsClipboardEntry copied { copiedEffects(entry.effects.effects), entry.automationLanes,
                                   entry.automationClips, entry.selectedAutomationTargetId };
    objects.effectsClipboard = std::move(copied);
    services.refreshAudioEditorView({});
    services.showSmallNotice("Copied row effects.");
}

async::Task<> EditorEffectChainEdits::pasteRowEffects(std::int64_t row)
{
    return queuedOnRow<void>(row, [this, row] { return pasteRowEffectsNow(row); });
}

async::Task<> EditorEffectChainEdits::pasteRowEffectsNow(std::int64_t row)
{
    if (! services.allowProjectMutation() || ! rowInRange(row))
        co_return;
    if (! objects.effectsClipboard.has_value())
    {
        services.showSmallNotice("Copy effects first.");
        co_return;
    }
    const auto clip = *objects.effectsClipboard;
    auto capturing = captureCopiedRowEffectsEntry(row);
    auto before = co_await capturing;
    CopiedRowEffectsEntry after;
    after.effects = RowEffectsSnapshot { row, rowIdAt(row), copiedEffects(clip.effects) };
    after.automationLanes = clip.automationLanes;
    after.automationClips = clip.automationClips;
    after.selectedAutomationTargetId = clip.selectedAutomationTargetId.value_or("");
    const auto counts = countsOf(row, after);
    auto step = std::make_shared<RowEffectsAutomationSnapshotAction>(
        "Paste track effects", std::move(before), std::move(after),
        [this, row](const CopiedRowEffectsEntry& entry) { return applyCopiedRowEffectsEntry(row, entry); });
    auto executing = undo.execute(step);
    co_await executing;
    services.recordProducerManualEdit("row_fx_paste", counts);
    services.showSmallNotice("Pasted row effects.");
}

async::Task<> EditorEffectChainEdits::clearRowEffects(std::int64_t row)
{
    return queuedOnRow<void>(row, [this, row] { return clearRowEffectsNow(row); });
}

async::Task<> EditorEffectChainEdits::clearRowEffectsNow(std::int64_t row)
{
    if (! services.allowProjectMutation() || ! rowInRange(row))
        co_return;
    auto capturing = captureCopiedRowEffectsEntry(row);
    auto before = co_await capturing;
    if (before.effects.effects.empty() && before.automationLanes.empty() && before.automationClips.empty())
    {
        services.showSmallNotice("This row has no effects to clear.");
        co_return;
    }
    const auto counts = countsOf(row, before);
    CopiedRowEffectsEntry after;
    after.effects = RowEffectsSnapshot { row, rowIdAt(row), {} };
    after.selectedAutomationTargetId = "volume";
    auto step = std::make_shared<RowEffectsAutomationSnapshotAction>(
        "Clear track effects", std::move(before), std::move(after),
        [this, row](const CopiedRowEffectsEntry& entry) { return applyCopiedRowEffectsEntry(row, entry); });
    auto executing = undo.execute(step);
    co_await executing;
    registered.clearTabletRowFxSelectionForRow(row);
    services.recordProducerManualEdit("row_fx_clear", counts);
    services.showSmallNotice("Cleared row effects.");
}

async::Task<> EditorEffectChainEdits::applyCopiedRowEffectsEntry(std::int64_t row, CopiedRowEffectsEntry entry)
{
    if (! services.allowProjectMutation() || ! rowInRange(row))
        co_return;
    auto restoring = chains().restoreSavedRowEffects(RowEffectsSnapshot { row, rowIdAt(row), entry.effects.effects });
    co_await restoring;
    if (! rowInRange(row))
        co_return;
    const auto index = static_cast<std::size_t>(row);
    {
        if (project.rowStates.size() <= index)
            project.rowStates.resize(index + 1);
        auto& state = project.rowStates[index];
        // The volume lane stays the row's own whatever the entry holds.
        state.targetLanes.clear();
        for (const auto& lane : entry.automationLanes)
            if (lane.targetId != "volume")
                state.targetLanes.push_back({ lane, false });
        state.selectedAutomationTargetId = entry.selectedAutomationTargetId.empty()
                                               ? std::optional<std::string>()
                                               : std::optional<std::string>(entry.selectedAutomationTargetId);
        state.automationClips.clear();
        restoreAutomationClipsForRow(project, index, entry.automationClips);
    }
    services.refreshAudioEditorView({});
    auto targets = registered.refreshAutomationTargetsForRow(row);
    co_await targets;
    auto syncing = services.syncNativeAutomationForRow(row);
    co_await syncing;
    if (objects.refreshRowFxUi)
        objects.refreshRowFxUi(row);
    services.refreshAudioEditorView({});
}

// ---- Global effect bypass

async::Task<> EditorEffectChainEdits::toggleGlobalFxBypass(bool bypass)
{
    if (! services.allowProjectMutation())
        co_return;
    if (bypass)
    {
        auto recording = snapshotFxBypassState();
        co_await recording;
        auto forcing = forceBypassAllFx();
        co_await forcing;
    }
    else
    {
        auto restoring = restoreFxBypassState();
        co_await restoring;
    }
    globalBypass = bypass;
    services.refreshAudioEditorView({});
}

async::Task<> EditorEffectChainEdits::snapshotFxBypassState()
{
    rowTable.fxBypassBefore.clear();
    recordedRowBypass.clear();
    recordedMasterBypass.clear();
    for (std::int64_t row = 0; static_cast<std::size_t>(row) < project.rows.size(); ++row)
    {
        auto readingNames = TrameloEngine::getTrackEffectsForRow(row);
        const auto count = (co_await readingNames).size();
        if (count > 0)
        {
            auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row);
            const auto instances = co_await readingInstances;
            std::vector<bool> flags;
            for (std::size_t j = 0; j < count; ++j)
            {
                auto reading = TrameloEngine::getRowEffectBypassState(row, static_cast<std::int64_t>(j));
                flags.push_back(co_await reading);
                if (j < instances.size() && ! trimmed(instances[j]).empty())
                    recordedRowBypass[trimmed(instances[j])] = flags.back();
            }
            rowTable.fxBypassBefore[row] = std::move(flags);
        }
        const auto index = static_cast<std::size_t>(row);
        auto& local = rowTable.localState(index);
        local.bypassSavedGain = index < project.rowStates.size() ? project.rowStates[index].gain : 2.0;
        local.bypassSavedPan = index < project.rowStates.size() ? project.rowStates[index].pan : 0.5;
    }
    auto readingMaster = TrameloEngine::getMasterEffects();
    const auto masterCount = (co_await readingMaster).size();
    for (std::size_t j = 0; j < masterCount; ++j)
    {
        auto reading = TrameloEngine::getMasterEffectBypassState(static_cast<std::int64_t>(j));
        recordedMasterBypass.push_back(co_await reading);
    }
}

async::Task<> EditorEffectChainEdits::forceBypassAllFx()
{
    if (! services.allowProjectMutation())
        co_return;
    for (std::int64_t row = 0; static_cast<std::size_t>(row) < project.rows.size(); ++row)
    {
        auto readingNames = TrameloEngine::getTrackEffectsForRow(row);
        const auto count = static_cast<std::int64_t>((co_await readingNames).size());
        for (std::int64_t j = 0; j < count; ++j)
        {
            auto bypassing = TrameloEngine::bypassRowEffect(row, j, true);
            co_await bypassing;
        }
        auto gain = TrameloEngine::setRowGain(row, 2.0);
        co_await gain;
        auto pan = TrameloEngine::setRowPan(row, 0.5);
        co_await pan;
        auto flat = TrameloEngine::setTrackAutomationPoints(row, volumePointsForEngine({ { 0.0, 0.75 } }));
        co_await flat;
        auto clearing = TrameloEngine::clearTrackEffectAutomationForRow(row);
        co_await clearing;
    }
    auto readingMaster = TrameloEngine::getMasterEffects();
    const auto masterCount = static_cast<std::int64_t>((co_await readingMaster).size());
    for (std::int64_t j = 0; j < masterCount; ++j)
    {
        auto bypassing = TrameloEngine::bypassMasterEffect(j, true);
        co_await bypassing;
    }
}

async::Task<> EditorEffectChainEdits::restoreFxBypassState()
{
    if (! services.allowProjectMutation())
        co_return;
    for (std::int64_t row = 0; static_cast<std::size_t>(row) < project.rows.size(); ++row)
    {
        if (const auto recorded = rowTable.fxBypassBefore.find(row); recorded != rowTable.fxBypassBefore.end())
        {
            // Effects are found by instance: one added, removed or moved meanwhile keeps its own flag.
            auto readingInstances = TrameloEngine::getTrackEffectInstanceIdsForRow(row);
            const auto instances = co_await readingInstances;
            for (std::size_t j = 0; j < instances.size(); ++j)
            {
                const auto flag = recordedRowBypass.find(trimmed(instances[j]));
                if (flag == recordedRowBypass.end())
                    continue;
                auto bypassing = TrameloEngine::bypassRowEffect(row, static_cast<std::int64_t>(j), flag->second);
                co_await bypassing;
            }
        }
        const auto& local = rowTable.localState(static_cast<std::size_t>(row));
        auto gain = TrameloEngine::setRowGain(row, local.bypassSavedGain);
        co_await gain;
        auto pan = TrameloEngine::setRowPan(row, local.bypassSavedPan);
        co_await pan;
        auto syncing = services.syncNativeAutomationForRow(row);
        co_await syncing;
    }
    for (std::size_t j = 0; j < recordedMasterBypass.size(); ++j)
    {
        auto bypassing = TrameloEngine::bypassMasterEffect(static_cast<std::int64_t>(j), recordedMasterBypass[j]);
        co_await bypassing;
    }
}

void EditorEffectChainEdits::applyRecordedBypass(bool master, EffectChain& captured) const
{
    if (! globalBypass)
        return;
    if (master)
    {
        for (std::size_t j = 0; j < captured.size() && j < recordedMasterBypass.size(); ++j)
            captured[j].bypassed = recordedMasterBypass[j];
        return;
    }
    for (auto& effect : captured)
        if (const auto flag = recordedRowBypass.find(trimmed(effect.runtimeInstanceId)); flag != recordedRowBypass.end())
            effect.bypassed = flag->second;
}

} // namespace tramelo
