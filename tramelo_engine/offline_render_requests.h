#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// What the mix export sends. The engine always writes WAV; conversion to
// other formats happens after the render, outside the engine.
struct ExportMixRequest
{
    std::string outPath;
    int64_t sampleRate = 48000;
    int64_t wavBitDepth = 24;
    bool wavDithering = false;
    int64_t mp3BitrateKbps = 192;
    bool dryClipRender = false;
    bool bypassMasterProcessing = false;
    bool bypassGroupProcessing = false;
    bool preserveRealtimePlayback = false;
    double timelineStartSeconds = 0.0;
    // Sent only when not empty.
    std::string clipSnapshotJson;
    // Sent only when given.
    std::optional<std::vector<int64_t>> audibleClipIds;
};

// The pitch editor's render of one clip's corrections.
struct PitchLabRenderArguments
{
    std::string sourcePath;
    std::string outPath;
    double trimStartMs = 0.0;
    double trimEndMs = 0.0;
    double sourceTimelineDurationMs = 0.0;
    double outputDurationMs = 0.0;
    embedding::EncodableList suppressedRanges;
    embedding::EncodableList segments;
};

} // namespace tramelo
