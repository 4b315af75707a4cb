#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace tramelo
{

// A recording session the engine has prepared and holds until it is
// activated or released.
struct PreparedRecordingSession
{
    // The engine's id of the session; never empty.
    std::string token;
    // The engine's readiness generation when it prepared the session.
    int64_t generation = 0;
    // The take file the session writes, as requested.
    std::string path;
    int64_t channelStart = 0;
    // 1 or 2, as requested and confirmed.
    int64_t channelCount = 1;

    // The session a "prepareRecordingSession" reply confirms for the request,
    // or none: a refused, incomplete or mismatching reply never becomes one.
    static std::optional<PreparedRecordingSession> fromMap(const embedding::EncodableMap& reply,
                                                           int64_t requestedChannelCount,
                                                           int64_t requestedChannelStart,
                                                           const std::string& requestedPath);
};

} // namespace tramelo
