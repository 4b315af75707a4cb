/*
 * Lists, selects and configures audio devices by calling the engine, and reads back a few facts
 * about the current device state. Each method names an engine call with its ErrorPolicy, picks a
 * converter for the reply and gives callEngine a default of the result type as the last argument.
 * The methods keep no state here, so a selection and a later query are linked only through the
 * engine. Most converters come from the reply helpers; device descriptions and hold reasons are
 * filtered by lambdas in place.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <array>

namespace tramelo
{

using async::Task;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

Task<std::vector<std::string>> TrameloEngine::getInputDevices()
{
    return callEngine<std::vector<std::string>>(callWithoutArguments("getInputDevices", ErrorPolicy::A), reply::textListReply, {});
}

Task<std::vector<AudioInputDeviceInfo>> TrameloEngine::getInputDeviceInfos()
{
    return callEngine<std::vector<AudioInputDeviceInfo>>(
        callWithoutArguments("getInputDeviceInfos", ErrorPolicy::B),
        [](const EncodableValue& value) {
            std::vector<AudioInputDeviceInfo> devices;
            // Null counts as no devices and returns before listOrFail sees it.
            if (value.isNull())
                return devices;
            // Declared ahead of the loop and passed to listOrFail, so that a list placed in it
            // stays alive while the loop walks over the entries.
            std::optional<EncodableList> widened;
            // Entries that are not maps, and devices without a name, are dropped.
            for (const auto& item : reply::listOrFail(value, widened))
                if (item.is<EncodableMap>())
                    if (auto device = AudioInputDeviceInfo::fromMap(item); ! reply::trimmed(device.name).empty())
                        devices.push_back(std::move(device));
            return devices;
        },
        {});
}

Task<std::vector<std::string>> TrameloEngine::getOutputDevices()
{
    return callEngine<std::vector<std::string>>(callWithoutArguments("getOutputDevices", ErrorPolicy::A), reply::textListReply, {});
}

Task<bool> TrameloEngine::selectInputDevice(const std::string& name)
{
    return callEngine<bool>({ "selectInputDevice", ErrorPolicy::A, { { "name", name } } }, reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::selectOutputDevice(const std::string& name)
{
    return callEngine<bool>({ "selectOutputDevice", ErrorPolicy::A, { { "name", name } } }, reply::flagOrFalse, false);
}

Task<std::string> TrameloEngine::getCurrentDeviceName()
{
    return callEngine<std::string>(callWithoutArguments("getCurrentDeviceName", ErrorPolicy::A), reply::textReply, {});
}

Task<std::string> TrameloEngine::getCurrentOutputDeviceName()
{
    return callEngine<std::string>(callWithoutArguments("getCurrentOutputDeviceName", ErrorPolicy::A), reply::textReply, {});
}

Task<bool> TrameloEngine::configureAudioDevice(int64_t sampleRate, int64_t bufferSize, int64_t desiredInputChannels,
                                               const std::string& reason)
{
    // The three numbers go through wireInteger, while the reason is sent as plain text. A false
    // result comes from flagOrFalse or from the default.
    return callEngine<bool>({ "configureAudioDevice", ErrorPolicy::B,
                              { { "sampleRate", reply::wireInteger(sampleRate) },
                                { "bufferSize", reply::wireInteger(bufferSize) },
                                { "desiredInputChannels", reply::wireInteger(desiredInputChannels) },
                                { "reason", reason } } },
                            reply::flagOrFalse, false);
}

Task<int64_t> TrameloEngine::getNumInputChannels()
{
    // The same 0 serves as the fallback of integerReply and as the default of the call, so a
    // caller can't tell these cases from a reported count of 0.
    return callEngine<int64_t>(callWithoutArguments("getNumInputChannels", ErrorPolicy::A),
                               [](const EncodableValue& value) { return reply::integerReply(value, 0); }, 0);
}

Task<std::string> TrameloEngine::currentAudioHoldReason()
{
    return callEngine<std::string>(callWithoutArguments("currentAudioHoldReason", ErrorPolicy::E),
                                   [](const EncodableValue& value) -> std::string {
                                       // Only these three texts are passed on to callers.
                                       // "app_call" comes back as it is, while an unlisted text,
                                       // null or a reply of another type ends as "none", so a new
                                       // reason has to be added here before callers can see it.
                                       static constexpr std::array<const char*, 3> reasons { "phone_call", "app_call", "other_audio" };
                                       // This pointer is null when the reply is not text, which is
                                       // why the loop tests it before comparing.
                                       const auto* text = value.getIf<std::string>();
                                       for (const char* reason : reasons)
                                           if (text != nullptr && *text == reason)
                                               return reason;
                                       return "none";
                                   },
                                   "none");
}

Task<bool> TrameloEngine::isWindowsMicrophoneAccessAllowed()
{
    return callEngine<bool>(callWithoutArguments("isWindowsMicrophoneAccessAllowed", ErrorPolicy::D),
                            reply::flagOrFalse, false);
}

} // namespace tramelo
