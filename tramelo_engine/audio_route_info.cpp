/*
 * Turns the engine's legacy route reply into an AudioRouteInfo, replacing what is absent or
 * unrecognised with unknown, an empty text or false.
 */
#include "tramelo_engine/audio_route_info.h"

#include "tramelo_engine/audio_route_v2.h"
#include "tramelo_engine/reply_values.h"

#include <array>

namespace tramelo
{

AudioRouteKind audioRouteKindFromString(std::string_view text) noexcept
{
    // The names stand in the order of the AudioRouteKind enumerators. "unknown" is left out
    // because it is the fallback anyway.
    static constexpr std::array<std::string_view, 6> names { "speaker", "earpiece", "wired", "usb", "bluetoothOutput",
                                                             "bluetoothHeadsetMic" };
    return route_wire::enumFromText(names, text, AudioRouteKind::unknown);
}

AudioRouteInfo AudioRouteInfo::fromMap(const embedding::EncodableMap& map)
{
    // A null entry gives an empty text, and a value of another type gives its text form.
    const auto text = [&map](std::string_view key) {
        return route_wire::nullableText(reply::entry(map, key)).value_or(std::string());
    };
    AudioRouteInfo info;
    info.outputRouteKind = audioRouteKindFromString(text("outputRouteKind"));
    info.outputRouteName = text("outputRouteName");
    info.inputDeviceName = text("inputDeviceName");
    info.inputIsBluetoothHeadset = reply::isExactlyTrue(reply::entry(map, "inputIsBluetoothHeadset"));
    return info;
}

} // namespace tramelo
