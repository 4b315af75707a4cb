#include "tramelo_engine/audio_route_info.h"

#include "tramelo_engine/reply_values.h"

#include <array>

namespace tramelo
{

AudioRouteKind audioRouteKindFromString(std::string_view text) noexcept
{
    static constexpr std::array<std::string_view, 6> names { "speaker", "earpiece", "wired", "usb", "bluetoothOutput",
                                                             "bluetoothHeadsetMic" };
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == text)
            return static_cast<AudioRouteKind>(i);
    return AudioRouteKind::unknown;
}

AudioRouteInfo AudioRouteInfo::fromMap(const embedding::EncodableMap& map)
{
    const auto text = [&map](std::string_view key) {
        const auto& value = reply::entry(map, key);
        return value.isNull() ? std::string() : reply::textForm(value);
    };
    AudioRouteInfo info;
    info.outputRouteKind = audioRouteKindFromString(text("outputRouteKind"));
    info.outputRouteName = text("outputRouteName");
    info.inputDeviceName = text("inputDeviceName");
    info.inputIsBluetoothHeadset = reply::isExactlyTrue(reply::entry(map, "inputIsBluetoothHeadset"));
    return info;
}

} // namespace tramelo
