/*
 * Converts a timeline row to JSON and back, together with the text form of its kind. Reading is
 * lenient: missing keys take defaults, texts are trimmed except the name, and the kind accepts
 * several spellings. Writing leaves out what carries no information, so a plain audio row stays
 * short.
 */
#include "app/models/timeline_row.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/models/input_channels.h"
#include "app/models/track_role_override.h"

namespace tramelo
{

std::string_view toWire(TimelineRowKind kind) noexcept
{
    return kind == TimelineRowKind::instrument ? "instrument" : "audio";
}

TimelineRowKind timelineRowKindFromWire(std::string_view text)
{
    const auto key = lowerAscii(trimmedView(text));
    // For example " MIDI " becomes "midi", reads as an instrument row and is written back as
    // "instrument".
    return key == "instrument" || key == "instrument_lane" || key == "midi" ? TimelineRowKind::instrument
                                                                           : TimelineRowKind::audio;
}

TimelineRow TimelineRow::normalizedCopy() const
{
    auto copy = *this;
    // fromJson normalises the role as well; this is for rows whose override was set in code.
    copy.roleOverride = normalizeTrackRoleOverride(roleOverride);
    return copy;
}

Json TimelineRow::toJson() const
{
    Json object = Json::object();
    object["rowId"] = rowId;
    object["name"] = name;
    object["iconId"] = iconId;
    object["kind"] = std::string(toWire(kind));
    // An audio row may hold instrument values in memory, but they are not written and so are lost
    // on saving.
    if (isInstrumentLane())
    {
        object["instrumentId"] = instrumentId;
        object["instrumentName"] = instrumentName;
        object["instrumentParams"] = parameterMapToJson(instrumentParams);
        if (! isBlank(hostedInstrumentStateBase64))
            object["hostedInstrumentStateB64"] = trimmed(hostedInstrumentStateBase64);
    }
    if (! roleOverride.empty())
        object["roleOverride"] = roleOverride;
    if (! isBlank(groupId))
        object["groupId"] = trimmed(groupId);
    // 0 means no colour of its own: the key is left out, and reading a missing key gives 0 again.
    if (color != 0)
        object["color"] = color;
    writeInputChannels(object, inputDeviceName, inputChannelStart, inputChannelCount);
    return object;
}

TimelineRow TimelineRow::fromJson(const Json& object)
{
    requireObject(object, "A row");
    TimelineRow row;
    row.rowId = integerField(object, "rowId").value_or(-1);
    row.name = stringField(object, "name").value_or("");
    row.iconId = integerField(object, "iconId").value_or(0);
    row.kind = timelineRowKindFromWire(stringField(object, "kind").value_or(""));
    // The instrument fields are read whatever the kind is; toJson() alone decides by kind.
    row.instrumentId = trimmed(stringField(object, "instrumentId").value_or(""));
    row.instrumentName = trimmed(stringField(object, "instrumentName").value_or(""));
    row.instrumentParams = parameterMapField(object, "instrumentParams");
    // Two spellings of the key are accepted on reading; toJson() writes the shorter one, so a row
    // read with the longer one is saved under the shorter.
    const auto hostedState
        = stringField(object, firstPresentKey(object, { "hostedInstrumentStateB64", "hostedInstrumentStateBase64" }));
    row.hostedInstrumentStateBase64 = trimmed(hostedState.value_or(""));
    row.roleOverride = normalizeTrackRoleOverride(stringField(object, "roleOverride").value_or(""));
    row.groupId = trimmed(stringField(object, "groupId").value_or(""));
    row.color = integerField(object, "color").value_or(0);
    readInputChannels(object, row.inputDeviceName, row.inputChannelStart, row.inputChannelCount);
    return row;
}

} // namespace tramelo
