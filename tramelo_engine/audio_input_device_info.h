#pragma once

#include "embedding/encodable_value.h"

#include <cstdint>
#include <string>

namespace tramelo
{

// One input device as the engine lists it. Channel names, clock domain and
// the device flags the engine also sends are not kept.
struct AudioInputDeviceInfo
{
    std::string uid;
    int64_t channelCount = 0;
    std::string name;
    std::string transport = "unknown";

    // Keys must be texts and a present "channelCount" a number, else it fails.
    static AudioInputDeviceInfo fromMap(const embedding::EncodableValue& entry);

    friend bool operator==(const AudioInputDeviceInfo&, const AudioInputDeviceInfo&) = default;
};

} // namespace tramelo
