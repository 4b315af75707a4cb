/*
 * Brings the editor's view back in line after a rebuilt undo step has changed an effect on a row
 * or on the master chain. Each handler first refreshes what is on screen, then starts the slower
 * work detached, so the caller never waits for it. The parameter handlers build on the plain
 * effect handlers: they also read the effect's parameters back from the engine and pass the edited
 * one's value to the registered baseline callback.
 */
#include "app/screens/audio_editor/undo/persisted_undo_effect_refresh.h"

#include "embedding/common/required_services.h"
#include "embedding/async/run_detached.h"
#include "tramelo_engine/reply_values.h"
#include "tramelo_engine/tramelo_engine.h"

#include <memory>

namespace tramelo
{

namespace
{

PersistedUndoEffectRefresh::Services required(PersistedUndoEffectRefresh::Services services)
{
    requireServices("The refresh after rebuilt effect steps", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.isValidRowIndex), "isValidRowIndex" },
    });
    return services;
}

// The "value" of the parameter whose "id", else "name", is the given id.
std::optional<embedding::EncodableValue> parameterValueById(const std::vector<embedding::EncodableMap>& parameters,
                                                            const std::string& paramId)
{
    // The key is the outer loop, so an "id" match anywhere in the list beats a "name" match. For
    // "gain" in [{id "2", name "gain"}, {id "gain"}], the second entry is taken although the first
    // comes earlier.
    for (const auto* key : { "id", "name" })
        for (const auto& parameter : parameters)
            if (reply::textForm(reply::entry(parameter, key)) == paramId)
            {
                const auto& value = reply::entry(parameter, "value");
                // A match without a value ends the search, and the caller then leaves the baseline
                // as it was.
                if (value.isNull())
                    return std::nullopt;
                return value;
            }
    return std::nullopt;
}

// Reads the edited parameter back and moves its automation baseline there;
// nothing reports a failure of this background work.
async::Task<> refreshBaseline(async::Task<std::vector<embedding::EncodableMap>> reading,
                              std::function<void(const embedding::EncodableValue&)> update, std::string paramId)
{
    // The task, callback and id are parameters by value, so they live in the coroutine's frame
    // after the handler that started it has returned.
    try
    {
        const auto parameters = co_await reading;
        if (const auto value = parameterValueById(parameters, paramId))
            update(*value);
    }
    catch (...)
    {
    }
}

} // namespace

PersistedUndoEffectRefresh::PersistedUndoEffectRefresh(Services s) : services(required(std::move(s))) {}

void PersistedUndoEffectRefresh::handleRowEffectUndo(std::int64_t row)
{
    services.refreshAudioEditorView();
    // The view is refreshed even for a row that is no longer valid; only the row's own panel and
    // automation targets are skipped.
    if (! services.isValidRowIndex(row))
        return;
    registered.refreshRowEffectsPanel(row);
    async::runDetached(registered.refreshAutomationTargetsForRow(row));
}

void PersistedUndoEffectRefresh::handleRowEffectParamUndo(std::int64_t effectIndex, const std::string& paramId,
                                                          std::int64_t row)
{
    handleRowEffectUndo(row);
    // Copies the callback and arguments instead of capturing this, since it runs only once the
    // engine has answered. False marks a row's effect.
    auto update = [baseline = registered.updateAutomationTargetBaselineForEffectParameter, effectIndex, paramId,
                   row](const embedding::EncodableValue& value) { baseline(effectIndex, false, paramId, value, row); };
    async::runDetached(refreshBaseline(TrameloEngine::getTrackPluginParameters(row, effectIndex), std::move(update), paramId));
}

void PersistedUndoEffectRefresh::handleMasterEffectUndo()
{
    // The page's hook is optional; the view and every row's targets are refreshed without it.
    if (registered.masterEffectsPageRefresh)
        registered.masterEffectsPageRefresh();
    services.refreshAudioEditorView();
    async::runDetached(registered.refreshAutomationTargetsForAllRows());
}

void PersistedUndoEffectRefresh::handleMasterEffectParamUndo(std::int64_t effectIndex, const std::string& paramId)
{
    handleMasterEffectUndo();
    // True marks the master chain, which has no row, hence the nullopt.
    auto update = [baseline = registered.updateAutomationTargetBaselineForEffectParameter, effectIndex,
                   paramId](const embedding::EncodableValue& value) { baseline(effectIndex, true, paramId, value, std::nullopt); };
    async::runDetached(refreshBaseline(TrameloEngine::getMasterPluginParameters(effectIndex), std::move(update), paramId));
}

} // namespace tramelo
