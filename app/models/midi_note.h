#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// One note of a MIDI clip; the same record in the clip model, the project
// file and every editor that works on notes (on copies).
struct MidiNote
{
    std::string id;
    std::int64_t pitch = 60;
    double startBeat = 0.0;
    double lengthBeats = 1.0;
    double velocity = 0.8;

    // Always the five keys "id", "pitch", "startBeat", "lengthBeats", "velocity".
    Json toJson() const;

    // Missing keys take the defaults above; only the velocity is clamped
    // (0..1). A value of the wrong type throws JsonDecodeError.
    static MidiNote fromJson(const Json& object);

    bool operator==(const MidiNote&) const = default;
};

} // namespace tramelo
