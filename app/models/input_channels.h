#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// The input routing keys rows and row states share: "inputDeviceName"
// (trimmed, only when not blank), "inputChannelStart" (0..999) and
// "inputChannelCount" (1..999).
void writeInputChannels(Json& object, const std::string& deviceName, std::int64_t channelStart,
                        std::int64_t channelCount);

void readInputChannels(const Json& object, std::string& deviceName, std::int64_t& channelStart,
                       std::int64_t& channelCount);

} // namespace tramelo
