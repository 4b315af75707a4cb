/*
 * Reads one device entry of an engine reply into a typed record; a missing field gets a default
 * instead of failing the whole entry.
 */
#include "tramelo_engine/audio_input_device_info.h"

#include "tramelo_engine/audio_route_v2.h"
#include "tramelo_engine/reply_values.h"

namespace tramelo
{

AudioInputDeviceInfo AudioInputDeviceInfo::fromMap(const embedding::EncodableValue& entry)
{
    const auto map = reply::stringKeyedMap(entry);
    const auto text = [&map](const char* key, std::string fallback) {
        return route_wire::nullableText(reply::entry(map, key)).value_or(std::move(fallback));
    };

    AudioInputDeviceInfo info;
    info.uid = text("uid", {});
    info.channelCount = reply::integerOr(reply::entry(map, "channelCount"), 0);
    info.name = text("name", {});
    // The fallback repeats the struct's own default, so both places must change together.
    info.transport = text("transport", "unknown");
    return info;
}

} // namespace tramelo
