/*
 * Carries one gain or pan step to the engine and then to the interface, and writes the step as
 * JSON for the saved history. Redo and undo both end in applyValue, just with a different value;
 * the subclasses add only the engine call used when no engine step was passed in.
 */
#include "app/screens/audio_editor/row_mix_undo_actions.h"

#include "tramelo_engine/tramelo_engine.h"

namespace tramelo
{

RowMixValueUndoAction::RowMixValueUndoAction(std::int64_t row, double oldValue, double newValue,
                                             ShowValue onUiChanged, async::CancellationToken alive,
                                             SendValue applyToEngine, std::string busGroupId)
    : rowIndex(row), oldValue(oldValue), newValue(newValue), onUiChanged(std::move(onUiChanged)), alive(std::move(alive)),
      applyToEngine(std::move(applyToEngine)), busGroupId(std::move(busGroupId))
{
}

async::Task<> RowMixValueUndoAction::applyValue(double value)
{
    alive.throwIfCancelled();
    auto sending = applyToEngine ? applyToEngine(rowIndex, value) : sendRowValue(rowIndex, value);
    co_await sending;
    // Reached only when the send ended without throwing, so a failed engine call leaves the shown
    // value as it was.
    onUiChanged(rowIndex, value);
}

Json RowMixValueUndoAction::valueCommand(const char* type, const std::string& key) const
{
    Json command = Json::object();
    command["type"] = type;
    command["row"] = rowIndex;
    command["old" + key] = oldValue;
    command["new" + key] = newValue;
    if (! busGroupId.empty())
        command["groupId"] = busGroupId;
    return command;
}

async::Task<> SetRowGainAction::sendRowValue(std::int64_t row, double value) const
{
    return TrameloEngine::setRowGain(row, value);
}

async::Task<> SetRowPanAction::sendRowValue(std::int64_t row, double value) const
{
    return TrameloEngine::setRowPan(row, value);
}

} // namespace tramelo
