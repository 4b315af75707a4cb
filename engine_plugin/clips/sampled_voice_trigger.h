#pragma once

#include "engine_plugin/instruments/decoded_sample_pcm.h"

#include <cstdint>

namespace tramelo_engine
{

// What a sampled instrument plays for one preview note: the prepared region
// of the note, built off the audio thread before the note is queued. The
// sample belongs to the clip content the trigger was built from, which its
// processor keeps while a voice can play it; a trigger owns nothing, so the
// audio thread never frees what it drops.
struct SampledVoiceTrigger
{
    bool hasSample = false;
    // The note after the drum fold.
    std::int32_t playPitch = 60;
    const DecodedSamplePcm* sample = nullptr;
    // The content's generation; older than the content playing, the trigger is dropped unread.
    std::uint64_t contentGeneration = 0;
    std::int32_t keyCenter = 60;
    double gain = 1.0;
    double attackSeconds = 0.005;
    double releaseSeconds = 0.35;
    double keytrackCents = 100.0;
    double transposeSemitones = 0.0;
    std::int32_t startFrame = 0;
    // One past the last frame; 0 plays to the end.
    std::int32_t endFrame = 0;
    bool oneShot = false;
};

// One cell of a MIDI clip processor's preview queue.
struct PreviewNoteEvent
{
    bool noteOn = false;
    std::int32_t channel = 1;
    std::int32_t pitch = 60;
    float velocity = 1.0f;
    SampledVoiceTrigger trigger;
};

} // namespace tramelo_engine
