#pragma once

#include "embedding/encodable_value.h"

#include <string>
#include <string_view>

namespace tramelo
{

// The legacy route kind; only "unknown" arrives on this platform.
enum class AudioRouteKind
{
    speaker,
    earpiece,
    wired,
    usb,
    bluetoothOutput,
    bluetoothHeadsetMic,
    unknown
};

// Exact, case-sensitive names; anything else is unknown.
AudioRouteKind audioRouteKindFromString(std::string_view text) noexcept;

// The legacy route information the engine answers to "getAudioRouteInfo".
struct AudioRouteInfo
{
    AudioRouteKind outputRouteKind = AudioRouteKind::unknown;
    std::string outputRouteName;
    std::string inputDeviceName;
    bool inputIsBluetoothHeadset = false;

    // Never fails: absent or odd values fall back.
    static AudioRouteInfo fromMap(const embedding::EncodableMap& map);

    friend bool operator==(const AudioRouteInfo&, const AudioRouteInfo&) = default;
};

} // namespace tramelo
