/*
 * Writes the mix and automation state of a row to JSON and reads it back. Automation lanes and
 * clips go through the shared record list helpers, and the input device and channels through a
 * helper pair, so both directions use the same keys. Texts are trimmed and the role is normalised
 * on reading, so untidy stored text does not reach the model.
 */
#include "app/models/row_state_snapshot.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/input_channels.h"
#include "app/models/record_list.h"
#include "app/models/track_role_override.h"

namespace tramelo
{

Json RowStateSnapshot::toJson() const
{
    Json object = Json::object();
    object["row"] = row;
    object["rowId"] = rowId;
    object["gain"] = gain;
    object["pan"] = pan;
    object["volumeAutomation"] = automationPointsToJson(volumeAutomation);
    object["automationLanes"] = recordListToJson(automationLanes);
    object["automationClips"] = recordListToJson(automationClips);
    // With nothing selected the key is still written, as null, unlike the role and group below,
    // which are left out when empty.
    object["selectedAutomationTargetId"] = selectedAutomationTargetId.has_value() ? Json(*selectedAutomationTargetId)
                                                                                  : Json(nullptr);
    object["muted"] = muted;
    object["soloed"] = soloed;
    if (! roleOverride.empty())
        object["roleOverride"] = roleOverride;
    if (! isBlank(groupId))
        object["groupId"] = trimmed(groupId);
    writeInputChannels(object, inputDeviceName, inputChannelStart, inputChannelCount);
    return object;
}

RowStateSnapshot RowStateSnapshot::fromJson(const Json& object)
{
    requireObject(object, "A row state");
    RowStateSnapshot state;
    state.row = integerField(object, "row").value_or(0);
    state.rowId = integerField(object, "rowId").value_or(-1);
    // These fallbacks repeat the member defaults in the struct; change both together, or a missing
    // key and a new object will differ.
    state.gain = numberField(object, "gain").value_or(2.0);
    state.pan = numberField(object, "pan").value_or(0.5);
    state.volumeAutomation = automationPointsField(object, "volumeAutomation");
    state.automationLanes = recordListField<AutomationLaneSnapshot>(object, "automationLanes");
    state.automationClips = recordListField<AutomationClipSnapshot>(object, "automationClips");
    // A stored blank text still sets the optional, to an empty string; it stays unset when no text
    // is found.
    if (const auto selected = stringField(object, "selectedAutomationTargetId"))
        state.selectedAutomationTargetId = trimmed(*selected);
    state.muted = trueField(object, "muted");
    state.soloed = trueField(object, "soloed");
    state.roleOverride = normalizeTrackRoleOverride(stringField(object, "roleOverride").value_or(""));
    state.groupId = trimmed(stringField(object, "groupId").value_or(""));
    readInputChannels(object, state.inputDeviceName, state.inputChannelStart, state.inputChannelCount);
    return state;
}

} // namespace tramelo
