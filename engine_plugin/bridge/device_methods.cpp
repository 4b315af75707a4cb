/*
 * Answers channel calls about audio devices and playback routes by asking devices() and encoding
 * what comes back. Most handlers hop to the message thread through callOnMessageThread, which
 * blocks until the operation is done; their lambdas can therefore use the caller's argument map by
 * pointer. getInputDeviceInfos and getAudioRouteInfo skip the hop and so must themselves be called
 * on the message thread.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

namespace tramelo_engine::methods
{
namespace
{
// Labels the application's requests in the engine's device log lines.
constexpr const char* applicationReason = "application";

// Called inside the posted lambdas, so the text is read on the message thread while the caller
// waits.
juce::String readReason(const EncodableMap* arguments)
{
    return toJuceString(readStringArgument(arguments, "reason", applicationReason));
}
} // namespace

void preparePlaybackRoute(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    // The pointer stays valid because the calling thread does not leave this statement before the
    // lambda has finished. If nothing could be posted, the result type's default value is
    // answered.
    context.result->success(EncodableValue(callOnMessageThread([arguments] { return devices().preparePlaybackRoute(readReason(arguments)); })));
}

void preparePlaybackGraph(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    context.result->success(EncodableValue(callOnMessageThread([arguments] { return devices().preparePlaybackGraph(readReason(arguments)); })));
}

void refreshAudioRoute(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    // Yields no value, so the null answer says only that the call returned, not whether the route
    // changed.
    callOnMessageThread([arguments] { devices().refreshAudioRoute(readReason(arguments)); });
    context.result->success();
}

void configureAudioDevice(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    // Missing values go to the engine as 0, 0 and -1 with no checks here. The -1 keeps an
    // unspecified input channel count distinct from an explicit request for 0 channels.
    const bool configured = callOnMessageThread([arguments] {
        return devices().configureAudioDevice(readDoubleArgument(arguments, "sampleRate", 0.0),
                                             readIntArgument(arguments, "bufferSize", 0),
                                             readIntArgument(arguments, "desiredInputChannels", -1), readReason(arguments));
    });
    context.result->success(EncodableValue(configured));
}

void getOutputDevices(MethodContext& context)
{
    // The names are fetched on the message thread and encoded on the calling one. An operation
    // that could not be posted looks like a machine without devices: an empty list.
    context.result->success(stringsToEncodableList(callOnMessageThread([] { return devices().getOutputDevices(); })));
}

void selectOutputDevice(MethodContext& context)
{
    const EncodableMap* arguments = context.arguments;
    context.result->success(EncodableValue(callOnMessageThread([arguments] {
        return devices().selectOutputDevice(toJuceString(readStringArgument(arguments, "name", {})));
    })));
}

void getCurrentOutputDeviceName(MethodContext& context)
{
    context.result->success(EncodableValue(toUtf8(callOnMessageThread([] { return devices().getCurrentOutputDeviceName(); }))));
}

void getInputDevices(MethodContext& context)
{
    context.result->success(stringsToEncodableList(callOnMessageThread([] { return devices().getInputDevices(); })));
}

void selectInputDevice(MethodContext& context)
{
    // Converted before the hop and captured by reference, which the blocking wait permits.
    const juce::String name = toJuceString(readStringArgument(context.arguments, "name", {}));
    context.result->success(EncodableValue(callOnMessageThread([&name] { return devices().selectInputDevice(name); })));
}

void getNumInputChannels(MethodContext& context)
{
    // Answers 0 also when the operation could not be posted.
    context.result->success(EncodableValue(static_cast<std::int32_t>(callOnMessageThread([] { return devices().getNumInputChannels(); }))));
}

void getInputDeviceInfos(MethodContext& context)
{
    // Called directly: the handler already runs on the message thread.
    EncodableList list;
    // The records are generic JUCE values, converted one by one in the engine's order.
    for (const auto& record : devices().getInputDeviceInfos())
        list.push_back(varToEncodable(record));
    context.result->success(EncodableValue(std::move(list)));
}

// The same engine name is reported as "inputDeviceName" by getAudioRouteInfo.
void getCurrentDeviceName(MethodContext& context)
{
    context.result->success(EncodableValue(toUtf8(callOnMessageThread([] { return devices().getCurrentDeviceName(); }))));
}

void getHostSampleRate(MethodContext& context)
{
    // A rate of 0 can also mean that the question never reached the message thread, so callers
    // should not divide by it unchecked.
    context.result->success(EncodableValue(callOnMessageThread([] { return devices().getHostSampleRate(); })));
}

void getAudioRouteInfo(MethodContext& context)
{
    EncodableMap info;
    // A constant, like the headset flag below: neither is asked of the device, so callers cannot
    // detect a route change from them.
    info[EncodableValue("outputRouteKind")] = EncodableValue("unknown");
    // Read without a hop, as is the input name, so both come from the same turn of the message
    // loop.
    info[EncodableValue("outputRouteName")] = EncodableValue(toUtf8(devices().getCurrentOutputDeviceName()));
    info[EncodableValue("inputDeviceName")] = EncodableValue(toUtf8(devices().getCurrentDeviceName()));
    info[EncodableValue("inputIsBluetoothHeadset")] = EncodableValue(false);
    context.result->success(EncodableValue(std::move(info)));
}

} // namespace tramelo_engine::methods
