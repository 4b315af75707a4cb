/*
 * Carries live MIDI traffic between the client and the engine: note events, the clip or instrument
 * row that receives them, channel filtering, input devices and preview notes. Values are brought
 * into range where a method has a fixed range for them, packed under the engine's key names and
 * sent through callEngine with a converter for the reply. Most methods keep nothing between calls;
 * the request id counter is the one piece of state held here.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "embedding/common/checked_clamp.h"
#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_reply_type_error.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <atomic>

namespace tramelo
{

using async::Task;
using embedding::EncodableList;
using embedding::EncodableMap;
using embedding::EncodableValue;

namespace
{
// A text or null (the empty text) under the key, trimmed; anything else is a type error.
std::string trimmedTextEntry(const EncodableMap& map, const char* key)
{
    const auto& value = reply::entry(map, key);
    if (value.isNull())
        return {};
    const auto* text = value.getIf<std::string>();
    if (text == nullptr)
        throw EngineReplyTypeError(std::string("device \"") + key + "\" is not a text: " + reply::textForm(value));
    return reply::trimmed(*text);
}

// Builds a clean device list holding just id and name. With id " usb-1 " and a null name the
// result is id "usb-1", name "usb-1"; a name that is blank text stays an empty name, since only
// null falls back to the id. A wrongly typed id or name throws out of the converter, so one such
// element costs the whole list.
std::vector<EncodableMap> midiInputDevicesReply(const EncodableValue& value)
{
    std::vector<EncodableMap> devices;
    for (const auto& element : reply::mapListReply(value))
    {
        const auto id = trimmedTextEntry(element, "id");
        const bool nameIsNull = reply::entry(element, "name").isNull();
        const auto name = nameIsNull ? id : trimmedTextEntry(element, "name");
        // Checked after the name has been read, so a wrongly typed name throws even for a device
        // that would be skipped here for its empty id.
        if (id.empty())
            continue;
        devices.push_back(EncodableMap { { EncodableValue("id"), EncodableValue(id) },
                                         { EncodableValue("name"), EncodableValue(name) } });
    }
    return devices;
}
} // namespace

// Hands out 1, 2, 3 and so on from one counter for the whole process, so ids do not repeat between
// engine objects or threads. Relaxed order is enough because the number only has to be unique; it
// does not publish other data to the thread that sees it.
int64_t TrameloEngine::nextMidiClipLoadRequestId() noexcept
{
    static std::atomic<int64_t> next { 1 };
    return next.fetch_add(1, std::memory_order_relaxed);
}

// Out-of-range input is moved to the nearest limit instead of being refused: channel 0 is sent as
// 1, channel 20 as 16 and pitch 130 as 127. A caller therefore cannot tell from the result that
// its value was changed.
Task<bool> TrameloEngine::sendLiveMidiInputEvent(bool noteOn, int64_t channel, int64_t pitch, double velocity)
{
    return callEngine<bool>({ "sendLiveMidiInputEvent", ErrorPolicy::A,
                              { { "noteOn", noteOn },
                                { "channel", reply::wireInteger(std::clamp<int64_t>(channel, 1, 16)) },
                                { "pitch", reply::wireInteger(std::clamp<int64_t>(pitch, 0, 127)) },
                                { "velocity", finiteClamp(velocity, 0.0, 1.0, 0.0) } } },
                            reply::flagOrFalse, false);
}

Task<std::vector<EncodableMap>> TrameloEngine::consumeLiveMidiInputEvents()
{
    return callEngine<std::vector<EncodableMap>>(callWithoutArguments("consumeLiveMidiInputEvents", ErrorPolicy::A),
                                                 reply::mapListReply, {});
}

// The engine's key is "clip", not the parameter's name, and playPreviewMidiNote uses the same key.
// Renaming it to match clipId would change the message.
Task<bool> TrameloEngine::setLiveMidiInputTargetClip(int64_t clipId)
{
    return callEngine<bool>({ "setLiveMidiInputTargetClip", ErrorPolicy::A, { { "clip", reply::wireInteger(clipId) } } },
                            reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::armLiveMidiInstrumentRow(int64_t rowId, const std::string& instrumentId,
                                                   const std::string& instrumentName, const EncodableMap& params,
                                                   const std::string& pluginStateBase64)
{
    return callEngine<bool>({ "armLiveMidiInstrumentRow", ErrorPolicy::B,
                              { { "rowId", reply::wireInteger(rowId) },
                                { "instrumentId", instrumentId },
                                { "instrumentName", instrumentName },
                                { "params", params },
                                { "pluginStateBase64", pluginStateBase64 } } },
                            reply::flagOrFalse, false);
}

Task<bool> TrameloEngine::disarmLiveMidiInstrumentRow()
{
    return callEngine<bool>(callWithoutArguments("disarmLiveMidiInstrumentRow", ErrorPolicy::B), reply::flagOrFalse,
                            false);
}

// The lower limit is 0 here, not 1 as in sendLiveMidiInputEvent, so 0 reaches the engine as a
// value of its own. A channel of -3 becomes 0 and 40 becomes 16.
Task<> TrameloEngine::setMidiInputChannelFilter(int64_t channel)
{
    return callEngine({ "setMidiInputChannelFilter", ErrorPolicy::B,
                        { { "channel", reply::wireInteger(std::clamp<int64_t>(channel, 0, 16)) } } });
}

Task<bool> TrameloEngine::setDesktopKeyboardMidiForwardingEnabled(bool enabled)
{
    return callEngine<bool>({ "setDesktopKeyboardMidiForwardingEnabled", ErrorPolicy::B, { { "enabled", enabled } } },
                            reply::flagOrFalse, false);
}

Task<std::vector<EncodableMap>> TrameloEngine::getConnectedMidiInputDevices()
{
    return callEngine<std::vector<EncodableMap>>(callWithoutArguments("getConnectedMidiInputDevices", ErrorPolicy::A),
                                                 midiInputDevicesReply, {});
}

Task<bool> TrameloEngine::supportsLiveMidiClipPlayback()
{
    return callEngine<bool>(callWithoutArguments("supportsLiveMidiClipPlayback", ErrorPolicy::A), reply::flagOrFalse,
                            false);
}

// The length is fixed at 220 ms and travels with the request, so the caller sends no separate note
// end. Only the velocity is limited; the pitch goes out as given, which leaves its range to the
// caller.
Task<bool> TrameloEngine::playPreviewMidiNote(int64_t clipId, int64_t pitch, double velocity)
{
    return callEngine<bool>({ "playPreviewMidiNote", ErrorPolicy::A,
                              { { "clip", reply::wireInteger(clipId) },
                                { "pitch", reply::wireInteger(pitch) },
                                { "velocity", finiteClamp(velocity, 0.0, 1.0, 0.0) },
                                { "durationMs", reply::wireInteger(220) } } },
                            reply::flagOrFalse, false);
}

} // namespace tramelo
