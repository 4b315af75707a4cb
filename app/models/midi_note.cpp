#include "app/models/midi_note.h"

#include "app/core/json_fields.h"
#include "embedding/common/checked_clamp.h"

namespace tramelo
{

Json MidiNote::toJson() const
{
    Json object = Json::object();
    object["id"] = id;
    object["pitch"] = pitch;
    object["startBeat"] = startBeat;
    object["lengthBeats"] = lengthBeats;
    object["velocity"] = velocity;
    return object;
}

MidiNote MidiNote::fromJson(const Json& object)
{
    requireObject(object, "A MIDI note");
    MidiNote note;
    note.id = stringField(object, "id").value_or("");
    note.pitch = integerField(object, "pitch").value_or(60);
    note.startBeat = numberField(object, "startBeat").value_or(0.0);
    note.lengthBeats = numberField(object, "lengthBeats").value_or(1.0);
    note.velocity = checkedClamp(numberField(object, "velocity").value_or(0.8), 0.0, 1.0);
    return note;
}

} // namespace tramelo
