#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>

namespace tramelo
{

// What "stopRecording" reports about the finished take.
struct RecordingCaptureResult
{
    bool success = false;
    // Sample frames written to the take.
    int64_t acceptedSamples = 0;
    double actualSampleRate = 0.0;
    // Where the first accepted sample lies on the timeline, in milliseconds;
    // negative when the take started before zero.
    std::optional<double> timelineStartMs;
    double recordingLatencyMs = 0.0;

    // Every numeric key must hold a number or null (EngineReplyTypeError
    // otherwise); integers are truncated from any number.
    static RecordingCaptureResult fromMap(const embedding::EncodableMap& reply);
};

} // namespace tramelo
