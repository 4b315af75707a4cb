/*
 * Carries out undo and redo of master gain and pan changes: the base class checks the lifetime
 * token and awaits the subclass's engine call before it updates the display.
 */
#include "app/screens/audio_editor/master_mix_undo_actions.h"

#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

MasterMixValueUndoAction::MasterMixValueUndoAction(double oldValue, double newValue, ShowValue onUiChanged,
                                                   async::CancellationToken alive)
    : oldValue(oldValue), newValue(newValue), onUiChanged(std::move(onUiChanged)), alive(std::move(alive))
{
}

async::Task<> MasterMixValueUndoAction::applyValue(double value)
{
    alive.throwIfCancelled();
    auto sending = sendValue(value);
    co_await sending;
    // Reached only after the send succeeded; if it throws, the display keeps its value.
    onUiChanged(value);
}

Json MasterMixValueUndoAction::valueCommand(const char* type, const std::string& key) const
{
    // For "Gain" and a change from 2.0 to 1.5, oldGain is 2.0 and newGain 1.5.
    Json command = Json::object();
    command["type"] = type;
    command["old" + key] = oldValue;
    command["new" + key] = newValue;
    return command;
}

async::Task<> SetMasterGainAction::sendValue(double value) const
{
    return TrameloEngine::setMasterGain(value);
}

async::Task<> SetMasterPanAction::sendValue(double value) const
{
    return TrameloEngine::setMasterPan(value);
}

} // namespace tramelo
