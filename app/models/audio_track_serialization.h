#pragma once

#include "app/models/audio_track.h"
#include "app/models/clip_id.h"
#include "app/models/timeline_row.h"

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

struct AudioTrackSerialization
{
    // The clip object, keys in their fixed order. The project writer adjusts
    // the instrument keys afterwards.
    static Json toJson(const AudioTrack& track, std::string_view storedFileReference);

    // The reading rules of a saved clip; a value of the wrong type throws
    // JsonDecodeError.
    static SavedClip fromJson(const Json& object, const ClipReadContext& context, PersistedClipIdNormalizer& ids);
};

} // namespace tramelo
