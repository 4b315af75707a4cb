#include "app/models/input_channels.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "embedding/common/checked_clamp.h"

namespace tramelo
{

void writeInputChannels(Json& object, const std::string& deviceName, std::int64_t channelStart,
                        std::int64_t channelCount)
{
    if (! isBlank(deviceName))
        object["inputDeviceName"] = trimmed(deviceName);
    object["inputChannelStart"] = channelStart;
    object["inputChannelCount"] = channelCount;
}

void readInputChannels(const Json& object, std::string& deviceName, std::int64_t& channelStart,
                       std::int64_t& channelCount)
{
    deviceName = trimmed(stringField(object, "inputDeviceName").value_or(""));
    channelStart = checkedClamp<std::int64_t>(integerField(object, "inputChannelStart").value_or(0), 0, 999);
    channelCount = checkedClamp<std::int64_t>(integerField(object, "inputChannelCount").value_or(1), 1, 999);
}

} // namespace tramelo
