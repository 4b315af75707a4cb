/*
 * Serves the MIDI calls of the channel: clip loading and editing, plug-in state, parameters and
 * editors, live input and the device list. Most handlers read their arguments, run one engine call
 * through callOnMessageThread and answer before they return. Loading a clip with a built-in
 * instrument differs: the slow preparation goes to the asset worker, and the answer comes from the
 * install step that follows. A load and its cancellation are matched by loadRequestId, which both
 * read through the same function.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/argument_readers.h"
#include "engine_plugin/bridge/asset_job.h"
#include "engine_plugin/bridge/call_on_message_thread.h"
#include "engine_plugin/bridge/tramelo_engine_plugin.h"
#include "engine_plugin/bridge/value_conversions.h"
#include "engine_plugin/engine/juce_engine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <cmath>

namespace tramelo_engine::methods
{
namespace
{
// Truncated toward zero; what does not fit a 64-bit integer counts as 0 (not cancellable).
std::int64_t loadRequestIdOf(const EncodableMap* arguments)
{
    const double id = readDoubleArgument(arguments, "loadRequestId", 0.0);
    // The bound lies just below 2^63, about 9.22e18, because casting a double that does not fit is
    // undefined behaviour. 7.9 gives 7 and -7.9 gives -7, while 1e19, infinity and NaN give 0.
    return std::isfinite(id) && std::abs(id) < 9.2e18 ? static_cast<std::int64_t>(id) : 0;
}

// Shared by loading and by updating a clip's events. Missing fields get usable values: clip 0, row
// 0, the Basic Synth, 120 BPM, and a position, length and offset of 0.
MidiClipLoadRequest readMidiClipLoadRequest(const EncodableMap* arguments)
{
    MidiClipLoadRequest request;
    request.clipIndex = readIntArgument(arguments, "clip", 0);
    request.rowId = readRowIdArgument(arguments, 0);
    request.instrumentId = toJuceString(readStringArgument(arguments, "instrumentId", "tramelo.basic_synth"));
    request.instrumentName = toJuceString(readStringArgument(arguments, "instrumentName", "Basic Synth"));
    request.notes = readMidiNotesWithIdsArgument(findArgument(arguments, "notes"));
    request.params = readParameterValuesArgument(findArgument(arguments, "params"));
    request.sourceTempoBpm = readDoubleArgument(arguments, "sourceTempoBpm", 120.0);
    request.startSeconds = readDoubleArgument(arguments, "startSec", 0.0);
    request.lengthSeconds = readDoubleArgument(arguments, "lengthSec", 0.0);
    request.inFileOffsetSeconds = readDoubleArgument(arguments, "inFileOffsetSec", 0.0);
    request.loadRequestId = loadRequestIdOf(arguments);
    return request;
}

// Runs the operation on the message thread and answers its outcome as a boolean. The answer needs
// the operation's value, so the call waits for it, which lets callers capture their locals by
// reference.
template <typename Operation>
void answerBool(MethodContext& context, Operation operation)
{
    context.result->success(EncodableValue(static_cast<bool>(callOnMessageThread(operation))));
}

// Builds the map the client receives for one live note event. Integers go out 32 bits wide and
// velocity as a double. Whether a note starts or ends is told by the "type" text, not by its
// velocity.
EncodableValue liveEventMap(const LiveMidiInputEvent& event)
{
    EncodableMap map;
    map.emplace(EncodableValue("targetsRowVoice"), EncodableValue(event.targetsRowVoice));
    map.emplace(EncodableValue("clip"), EncodableValue(static_cast<std::int32_t>(event.clip)));
    map.emplace(EncodableValue("type"), EncodableValue(std::string(event.noteOn ? "noteOn" : "noteOff")));
    map.emplace(EncodableValue("channel"), EncodableValue(static_cast<std::int32_t>(event.channel)));
    map.emplace(EncodableValue("pitch"), EncodableValue(static_cast<std::int32_t>(event.pitch)));
    map.emplace(EncodableValue("velocity"), EncodableValue(static_cast<double>(event.velocity)));
    map.emplace(EncodableValue("transportSec"), EncodableValue(event.transportSeconds));
    return EncodableValue(std::move(map));
}
} // namespace

// There are two ways to load. An instrument that is not built in is prepared in one step on the
// message thread and answered before this returns; a built-in one is split into preparing and
// installing.
void loadMidiClip(MethodContext& context)
{
    auto request = readMidiClipLoadRequest(context.arguments);
    if (! isBuiltInInstrumentId(request.instrumentId))
    {
        answerBool(context, [&] { return clips().prepareMidiClipLoad(request); });
        return;
    }
    // Sample assets and the instrument are prepared on the asset thread; the
    // install runs on the message thread, in call order with other asset jobs.
    std::shared_ptr<tramelo::embedding::MethodResult> result(std::move(context.result));
    // The epoch read now travels with the job. Shutdown advances the epoch, so a job queued before
    // a shutdown can be told from one queued after it.
    AssetJob::submit(context.plugin.getAssetJobPool(), "lambda", context.plugin.getEngineEpoch(), std::move(result),
                     [request = std::move(request)]() -> AssetJob::Completion {
                         auto prepared = clips().prepareBuiltInMidiClipLoad(request);
                         return [prepared = std::move(prepared)](tramelo::embedding::MethodResult& answer) {
                             // The client learns the outcome of the install, so the answer cannot
                             // come before the prepared clip has been handed to the engine.
                             answer.success(EncodableValue(clips().installMidiClipLoad(prepared)));
                         };
                     });
}

// Goes straight to the message thread and not through the asset worker, where it would wait behind
// the load it is meant to cancel. A missing or unusable id is passed on as 0.
void cancelMidiClipLoad(MethodContext& context)
{
    const auto id = loadRequestIdOf(context.arguments);
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    answerBool(context, [=] { return clips().cancelMidiClipLoad(clip, id); });
}

// Reads a full load request but passes on only clip, instrument, notes, parameters and tempo. A
// row, start, length or offset sent with this call has no effect.
void updateMidiClipEvents(MethodContext& context)
{
    const auto request = readMidiClipLoadRequest(context.arguments);
    answerBool(context, [&] {
        return clips().updateMidiClipEvents(request.clipIndex, request.instrumentId, request.instrumentName,
                                             request.notes, request.params, request.sourceTempoBpm);
    });
}

// A missing clip becomes -1 here, not 0 as in a load, so a call without an index does not name
// clip 0.
void setMidiClipPluginState(MethodContext& context)
{
    const auto state = toJuceString(readStringArgument(context.arguments, "stateBase64", {}));
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    answerBool(context, [&] { return clips().setMidiClipPluginState(clip, state); });
}

void getMidiClipPluginState(MethodContext& context)
{
    const auto state = callOnMessageThread([&context] {
        return engine().instrumentEditing().getMidiClipPluginState(readIntArgument(context.arguments, "clip", -1));
    });
    context.result->success(EncodableValue(state.toStdString()));
}

// The reply carries no value: it says that the call went through, not whether the engine found the
// parameter.
void setMidiClipPluginParameter(MethodContext& context)
{
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    const auto parameterId = toJuceString(readStringArgument(context.arguments, "paramId", {}));
    const auto value = static_cast<float>(readDoubleArgument(context.arguments, "value", 0.0));
    callOnMessageThread([&] { engine().instrumentEditing().setMidiClipPluginParameter(clip, parameterId, value); });
    context.result->success();
}

void setMidiClipPluginAutomationPoints(MethodContext& context)
{
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    const auto parameterId = toJuceString(readStringArgument(context.arguments, "paramId", {}));
    auto points = readAutomationPointsArgument(findArgument(context.arguments, "points"), 1.0f);
    // The points are moved into the engine call, so they must not be read after this line.
    callOnMessageThread([&] { engine().instrumentEditing().setMidiClipPluginAutomationPoints(clip, parameterId, std::move(points)); });
    context.result->success();
}

void clearMidiClipPluginAutomation(MethodContext& context)
{
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    callOnMessageThread([clip] { engine().instrumentEditing().clearMidiClipPluginAutomation(clip); });
    context.result->success();
}

// The editor is opened on the message thread because JUCE windows belong to it; the answer is the
// engine's boolean.
void openMidiClipPluginEditor(MethodContext& context)
{
    answerBool(context, [&context] {
        return engine().instrumentEditing().openMidiClipPluginEditor(readIntArgument(context.arguments, "clip", -1));
    });
}

void openLiveMidiInstrumentRowEditor(MethodContext& context)
{
    const auto rowId = readIntArgument(context.arguments, "rowId", -1);
    answerBool(context, [rowId] { return engine().instrumentEditing().openLiveMidiInstrumentRowEditor(rowId); });
}

void getWindowsHostedMidiDiagnostics(MethodContext& context)
{
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    const auto diagnostics = callOnMessageThread([clip] { return clips().getWindowsHostedMidiDiagnostics(clip); });
    auto reply = namedValuesToEncodableMap(diagnostics);
    // Makes sure the reply has a "lastExport" entry, so the client can read it without a check of
    // its own. A value the engine reported is kept; only a missing one becomes an empty list.
    if (auto* map = reply.getIf<EncodableMap>(); map != nullptr && map->find(EncodableValue("lastExport")) == map->end())
        map->emplace(EncodableValue("lastExport"), EncodableValue(EncodableList {}));
    context.result->success(std::move(reply));
}

// Arguments left out ask for pitch 60 during 220 ms, on clip -1.
void playPreviewMidiNote(MethodContext& context)
{
    const auto duration = readIntArgument(context.arguments, "durationMs", 220);
    const auto velocity = readDoubleArgument(context.arguments, "velocity", 0.0);
    const auto pitch = readIntArgument(context.arguments, "pitch", 60);
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    answerBool(context, [=] { return liveMidi().playPreviewMidiNote(clip, pitch, static_cast<float>(velocity), duration); });
}

// The answer is a constant, but it is given only after the engine has been reached on the message
// thread. If that throws, the dispatcher answers an error instead.
void supportsLiveMidiClipPlayback(MethodContext& context)
{
    answerBool(context, [] {
        engine();
        return true;
    });
}

void setLiveMidiInputTargetClip(MethodContext& context)
{
    const auto clip = readIntArgument(context.arguments, "clip", -1);
    answerBool(context, [=] { return liveMidi().setLiveMidiInputTargetClip(clip); });
}

// Missing instrument texts stay empty here, whereas a clip load falls back to the Basic Synth. The
// values are read first and captured by reference for the one call that uses them.
void armLiveMidiInstrumentRow(MethodContext& context)
{
    const auto rowId = readIntArgument(context.arguments, "rowId", -1);
    const auto id = toJuceString(readStringArgument(context.arguments, "instrumentId", {}));
    const auto name = toJuceString(readStringArgument(context.arguments, "instrumentName", {}));
    const auto params = readParameterValuesArgument(findArgument(context.arguments, "params"));
    const auto state = toJuceString(readStringArgument(context.arguments, "pluginStateBase64", {}));
    answerBool(context, [&] { return liveMidi().armLiveMidiInstrumentRow(rowId, id, name, params, state); });
}

void disarmLiveMidiInstrumentRow(MethodContext& context)
{
    answerBool(context, [] { return liveMidi().disarmLiveMidiInstrumentRow(); });
}

void sendLiveMidiInputEvent(MethodContext& context)
{
    const auto velocity = static_cast<float>(readDoubleArgument(context.arguments, "velocity", 0.0));
    const auto pitch = readIntArgument(context.arguments, "pitch", 60);
    const auto channel = readIntArgument(context.arguments, "channel", 1);
    // A call that does not say noteOn is sent as a note-off.
    const auto noteOn = readBoolArgument(context.arguments, "noteOn", false);
    answerBool(context, [=] { return liveMidi().sendLiveMidiInputEvent(noteOn, channel, pitch, velocity); });
}

void consumeLiveMidiInputEvents(MethodContext& context)
{
    // Only the fetch runs on the message thread. The maps are built afterwards, in the order of
    // the events, so a long batch does not hold that thread for the conversion.
    const auto events = callOnMessageThread([] { return liveMidi().consumeLiveMidiInputEvents(); });
    EncodableList list;
    list.reserve(events.size());
    for (const auto& event : events)
        list.push_back(liveEventMap(event));
    context.result->success(EncodableValue(std::move(list)));
}

void setMidiInputChannelFilter(MethodContext& context)
{
    const auto channel = readIntArgument(context.arguments, "channel", 0);
    callOnMessageThread([=] { liveMidi().setMidiInputChannelFilter(channel); });
    context.result->success();
}

// The channel is cast to 32 bits so that the reply has a fixed integer type.
void getMidiInputChannelFilter(MethodContext& context)
{
    const auto channel = callOnMessageThread([] { return liveMidi().getMidiInputChannelFilter(); });
    context.result->success(EncodableValue(static_cast<std::int32_t>(channel)));
}

void getConnectedMidiInputDevices(MethodContext& context)
{
    const auto devices = callOnMessageThread([] {
        std::vector<std::pair<std::string, std::string>> found;
        // Identifiers and names are copied into plain UTF-8 pairs inside the call, so the list can
        // be built without JUCE device objects.
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            found.emplace_back(toUtf8(device.identifier), toUtf8(device.name));
        return found;
    });
    context.result->success(midiInputDeviceList(devices));
}

// Kept apart from the device query, so it works on any list of id and name pairs. Order is
// preserved and duplicates are not merged.
EncodableValue midiInputDeviceList(const std::vector<std::pair<std::string, std::string>>& devices)
{
    EncodableList list;
    for (const auto& [id, name] : devices)
    {
        // A device without an id is left out, since the client would have nothing to refer to it
        // by.
        if (id.empty())
            continue;
        EncodableMap map;
        map.emplace(EncodableValue("id"), EncodableValue(id));
        // An unnamed device shows its id: "usb1" with an empty name is listed as "usb1" in both
        // fields.
        map.emplace(EncodableValue("name"), EncodableValue(name.empty() ? id : name));
        list.push_back(EncodableValue(std::move(map)));
    }
    return EncodableValue(std::move(list));
}

} // namespace tramelo_engine::methods
