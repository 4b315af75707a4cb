#pragma once

#include "app/models/audio_track.h"
#include "app/models/clip_id.h"
#include "app/models/timeline_row.h"

#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// What a clip's reading rules depend on outside the clip object.
struct ClipReadContext
{
    std::int64_t documentVersion = 6;
    bool tempoStretchPreservePitchDefault = false;
    double projectTempoBpm = 120.0;
    const TimelineRow* row = nullptr;   // the saved row the clip sits on, if found
};

// A clip object as read: the stored file reference is resolved by the loader.
struct SavedClip
{
    std::string fileName;               // trimmed; empty means the clip cannot be loaded
    AudioTrack track;
    bool playsToSourceEnd = false;      // the stored end trim was not after the start trim
};

// The instrument keys of a clip object as they are to be written; the project
// writer fills them from the clip's row where the clip has none.
struct ClipInstrumentFields
{
    std::string_view id;
    std::string_view origin;                   // empty: the key is left out
    std::string_view name;
    const ParameterMap& params;
    std::optional<std::string_view> hostedState;   // none: the key is left out
};

struct AudioTrackSerialization
{
    // The clip object, keys in their fixed order, with the clip's own
    // instrument fields.
    static Json toJson(const AudioTrack& track, std::string_view storedFileReference);

    // The same with the given instrument fields, each key written once in
    // its place.
    static Json toJson(const AudioTrack& track, std::string_view storedFileReference,
                       const ClipInstrumentFields& instrument);

    // The reading rules of a saved clip; a value of the wrong type throws
    // JsonDecodeError.
    static SavedClip fromJson(const Json& object, const ClipReadContext& context, PersistedClipIdNormalizer& ids);
};

} // namespace tramelo
