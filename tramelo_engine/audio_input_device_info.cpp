#include "tramelo_engine/audio_input_device_info.h"

#include "tramelo_engine/reply_values.h"

namespace tramelo
{

AudioInputDeviceInfo AudioInputDeviceInfo::fromMap(const embedding::EncodableValue& entry)
{
    const auto map = reply::stringKeyedMap(entry);
    const auto text = [&map](const char* key, std::string fallback) {
        const auto& value = reply::entry(map, key);
        return value.isNull() ? fallback : reply::textForm(value);
    };

    AudioInputDeviceInfo info;
    info.uid = text("uid", {});
    info.channelCount = reply::integerOr(reply::entry(map, "channelCount"), 0);
    info.name = text("name", {});
    info.transport = text("transport", "unknown");
    return info;
}

} // namespace tramelo
