/*
 * Reduces free text to the fixed values a clip uses, and converts trims between the microseconds
 * held in memory and the milliseconds stored in a document.
 */
#include "app/models/audio_track.h"

#include "app/models/clip_id.h"
#include "app/core/text_units.h"

#include <cmath>

namespace tramelo
{

ClipKind clipKindFromWire(std::string_view text)
{
    return lowerAscii(text) == "midi" ? ClipKind::midi : ClipKind::audio;
}

std::string normalizeTempoWarpMode(std::string_view text)
{
    auto mode = lowerAscii(trimmedView(text));
    return mode == "beats" || mode == "repitch" ? mode : "complex";
}

AudioTrack AudioTrack::create(AudioTrack fields)
{
    fields.clipId = normalizeAudioTrackClipId(fields.clipId);
    fields.tempoWarpMode = normalizeTempoWarpMode(fields.tempoWarpMode);
    return fields;
}

Json clipTrimMilliseconds(std::chrono::microseconds trim, bool isMidi)
{
    const auto micros = trim.count();
    // A MIDI trim of 1500 µs is written as the real 1.5 and one of 2000 µs as the integer 2, while
    // an audio trim of 1500 µs falls to 1 by integer division.
    if (isMidi && micros % 1000 != 0)
        return static_cast<double>(micros) / 1000.0;
    return micros / 1000;
}

std::chrono::microseconds clipTrimFromMilliseconds(double milliseconds, bool isMidi)
{
    // Callers clamp to 0..2^30 ms first, so the products fit easily.
    if (isMidi)
        return std::chrono::microseconds(std::llround(milliseconds * 1000.0));
    return std::chrono::microseconds(std::llround(milliseconds) * 1000);
}

} // namespace tramelo
