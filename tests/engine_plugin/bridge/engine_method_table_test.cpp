/*
 * Checks the table that maps method names to handlers, then the path a call takes through it. The
 * table tests compare names, order and handlers with a fixed contract list. The dispatch tests
 * swap in a small lookup of their own to see how exceptions and unknown names are answered. The
 * channel tests send real calls through the plug-in, ending with a sweep that gives nearly the
 * whole contract list arguments of the wrong kind or of extreme size. A new method therefore
 * touches the contract list, the count 207 and, once it has a handler, the answered set.
 */
#include "engine_plugin/bridge/engine_method_table.h"
#include "engine_plugin/bridge/method_call_dispatch.h"
#include "tests/engine_plugin/bridge/bridge_test_fixture.h"

#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace tramelo_engine::testing
{
namespace
{
// The included file supplies the initialiser's elements, so it must hold nothing but
// comma-separated strings. The vector is built on the first call and lives until the program ends,
// which keeps the returned reference valid.
const std::vector<std::string>& contractNames()
{
    static const std::vector<std::string> names {
#include "tests/engine_plugin/bridge/engine_method_names.inc"
    };
    return names;
}

TEST(EngineMethodTable, HoldsExactlyTheContractNamesInOrder)
{
    const auto& table = engineMethods();
    // The sizes are asserted, not just expected, because the loop below indexes both lists with
    // the same i and would run past the shorter one.
    ASSERT_EQ(contractNames().size(), 207u);
    ASSERT_EQ(table.size(), contractNames().size());
    for (size_t i = 0; i < table.size(); ++i)
    {
        EXPECT_EQ(table[i].name, contractNames()[i]) << "at " << i;
        // Addresses are compared, so the lookup has to return the table's own entry; a copy with
        // the same name would fail.
        EXPECT_EQ(findEngineMethod(table[i].name), &table[i]);
    }
    // A set drops duplicates, so a name listed twice in the contract would leave fewer than 207
    // here even though the vector still counted 207.
    EXPECT_EQ(std::set<std::string>(contractNames().begin(), contractNames().end()).size(), 207u);
}

// Both names of a pair must lead to the same handler, so a change to one cannot leave the other
// behind. Two missing handlers would also compare equal, but the eight names are in the answered
// set of the next test, which demands a handler for them.
TEST(EngineMethodTable, AliasesShareOneBranch)
{
    const std::pair<const char*, const char*> aliases[] = {
        { "loadClip", "loadClipDetailed" },
        { "deleteRow", "removeRow" },
        { "getRowList", "getRows" },
        { "getClipCompressorMeter", "getTrackCompressorMeter" },
    };
    for (const auto& [first, second] : aliases)
    {
        SCOPED_TRACE(first);
        EXPECT_EQ(findEngineMethod(first)->handler, findEngineMethod(second)->handler);
    }
}

// The names still answered not implemented because their engine side is not
// built yet. A name leaving this list means its branch arrived: update it.
TEST(EngineMethodTable, ListsTheMethodsStillWaitingForTheirEngineSide)
{
    // The names that must have a handler. A name missing here while its table entry has a handler
    // fails the test, and so does a name listed here whose entry has none.
    const std::set<std::string> answered {
        "getPlatformVersion", "getEngineCapabilities", "_internalLog", "initialise", "shutdown",
        "isWindowsMicrophoneAccessAllowed", "getRowMeterValues", "addRow", "insertRowAbove", "insertRowBelow",
        "deleteRow", "removeRow", "moveRowOrder", "renameRow", "setRowIcon", "getRowList", "getRows", "setRowGain",
        "muteRow", "isRowMuted", "setRowPan", "assignRowToGroup", "setTrackGroupMixState", "configureTrackGroups",
        "setMasterGain", "muteMaster", "setMasterPan", "preparePlaybackRoute", "preparePlaybackGraph",
        "refreshAudioRoute", "configureAudioDevice", "getOutputDevices", "selectOutputDevice",
        "getCurrentOutputDeviceName", "getInputDevices", "selectInputDevice", "getNumInputChannels",
        "getInputDeviceInfos", "getCurrentDeviceName", "getHostSampleRate", "getAudioRouteInfo", "play", "pause", "seek",
        "setTransportSeconds", "seekTransport", "setAutomationTransport", "getTransportSeconds", "setLoopRegion",
        "setMetronomeEnabled", "setMetronomeVolume", "setMetronomeBpm", "setMetronomeTimeSignature",
        "setMetronomeTransportMs", "setMasterMeterEnabled", "getMasterMeterValues", "getMasterClipLatched",
        "clearMasterClipLatched", "setRowMetersEnabled", "getAllMeterValues", "getRecentMasterWaveform",
        "getRecentMasterStereoWaveform", "getCurrentPosition", "getTrackDuration", "getClipCompressorMeter",
        "getTrackCompressorMeter", "getRowCompressorMeter", "getMasterCompressorMeter", "getRowDynamicSoftenerFrame",
        "getMasterDynamicSoftenerFrame", "getRowEqWaveform", "getMasterEqWaveform", "getRowStereoScope",
        "getMasterStereoScope", "getRowShaperPreview", "getMasterShaperPreview", "getRowTransientShaperVisual",
        "getMasterTransientShaperVisual", "loadClip", "loadClipDetailed", "loadTrack", "unloadClip", "unloadClips",
        "removeTrack", "setClipGain", "setTrackVolume", "setClipExtraGainLinear", "setClipPan", "setClipFades",
        "setClipPitch", "setClipReversed", "setClipStretchOptions", "muteClip", "bypassTrack", "moveClipToRow",
        "setClipTime", "updateClipFadesBatch", "updateClipTimelineBatch", "beginProjectClipLoad", "endProjectClipLoad",
        "endProjectClipLoadDetailed", "beginGraphMutationBatch", "endGraphMutationBatch", "loadVideoAudio", "unloadVideoAudio", "setVideoAudioGain", "seekVideoAudio",
        "getTrackEffects", "insertEffect", "removeEffect", "reorderEffects", "setEffect", "bypassPlugin", "getPluginBypassState", "insertTrackEffect", "removeTrackEffect", "reorderTrackEffects", "getTrackEffectsForRow", "getTrackEffectInstanceIdsForRow", "bypassRowEffect", "getRowEffectBypassState", "insertMasterEffect", "removeMasterEffect", "reorderMasterEffects", "getMasterEffects", "getMasterEffectInstanceIds", "bypassMasterEffect", "getMasterEffectBypassState",
        "getPluginParameters", "getTrackPluginParameters", "getMasterPluginParameters", "setTrackEffect", "setMasterEffect", "getTrackEffectState", "setTrackEffectState", "getMasterEffectState", "setMasterEffectState", "getTrackEffectIdsForRow", "getMasterEffectIds",
        "setTrackAutomationPoints", "setTrackEffectAutomationPoints", "clearTrackEffectAutomationForRow",
        "setRowGainAutomationPoints", "setRowPanAutomationPoints", "setMasterEffectAutomationPoints",
        "clearMasterEffectAutomation", "setMasterGainAutomationPoints", "setMasterPanAutomationPoints",
        "renderInstrumentClip",
        "scanPlugins", "rescanPlugins", "cancelPluginScan", "isPluginQuarantined", "clearPluginQuarantine",
        "clearAllPluginQuarantines", "getQuarantinedPlugins", "getWindowsPluginEditorDiagnostics",
        "closeWindowsPluginEditors", "openTrackPluginEditor", "openMasterPluginEditor",
        "exportMix", "exportTrack", "getExportProgress", "renderPitchLabAudio",
        "getEngineDiagnostics", "resetRealtimePerformanceStats", "runEngineStressTest", "debugPrintGraph",
        "debugPrintGraphStructure", "decodeAudioMono16k", "analyzeAudioStereo16k", "analyzeAudioForPrompt",
        "prepareRecordingSession", "activatePreparedRecording", "releasePreparedRecording", "stopRecording",
        "startRecording", "prepareRecordingInputs", "isRecording", "getRecordingPeak", "hasRetainedRecordingInput",
        "isNonBluetoothRecordingRoute", "setLiveInputMonitoringEnabled", "setRowMonitorTarget",
        "getEstimatedRecordingLatencyMs", "getPreparedRecordingTiming",
        "loadMidiClip", "cancelMidiClipLoad", "updateMidiClipEvents", "setMidiClipPluginState",
        "getWindowsHostedMidiDiagnostics", "playPreviewMidiNote", "supportsLiveMidiClipPlayback",
        "setLiveMidiInputTargetClip", "armLiveMidiInstrumentRow", "disarmLiveMidiInstrumentRow",
        "sendLiveMidiInputEvent", "consumeLiveMidiInputEvents", "setMidiInputChannelFilter",
        "getMidiInputChannelFilter", "getConnectedMidiInputDevices",
        "getMidiClipPluginState", "setMidiClipPluginParameter", "setMidiClipPluginAutomationPoints",
        "clearMidiClipPluginAutomation", "openMidiClipPluginEditor", "openLiveMidiInstrumentRowEditor",
    };
    std::vector<std::string> waiting;
    for (const auto& method : engineMethods())
    {
        const bool hasBranch = method.handler != nullptr;
        // The comparison works in both directions: handler present must equal name listed, so
        // neither the table nor the set can change alone.
        EXPECT_EQ(hasBranch, answered.contains(std::string(method.name))) << method.name;
        if (! hasBranch)
            waiting.emplace_back(method.name);
    }
    // The loop walks the table, so it never sees a name that stands in the set alone, such as a
    // misspelt one. The count catches it: with one stray name the set is one larger than the
    // number of handlers, and the waiting list comes out one longer than 207 minus the set's size.
    EXPECT_EQ(waiting.size(), 207u - answered.size());
    ::testing::Test::RecordProperty("waiting", static_cast<int>(waiting.size()));
}

// A table of two: one branch that throws, one that answers.
const EngineMethod* throwingLookup(std::string_view name) noexcept
{
    // The entries are static because the function hands out pointers to them, which must stay
    // valid after it returns.
    static const EngineMethod standard { "throwsStandard", [](MethodContext&) { throw std::runtime_error("boom"); } };
    // An int does not derive from std::exception, so a handler for standard exceptions cannot
    // catch it and the dispatcher needs a catch-all as well.
    static const EngineMethod other { "throwsOther", [](MethodContext&) { throw 42; } };
    static const EngineMethod fine { "fine", [](MethodContext& c) { c.result->success(EncodableValue(1)); } };
    for (const auto* method : { &standard, &other, &fine })
        if (method->name == name)
            return method;
    // Null is how a lookup says that a name is unknown; the dispatcher turns it into a
    // notImplemented answer.
    return nullptr;
}

// Calls the dispatcher directly with throwingLookup in place of the real table, so the error paths
// can be reached without a real method that throws.
class MethodDispatchTest : public BridgeLoopTest
{
protected:
    // Returns the answer given during the dispatch. The callback writes to a local by reference,
    // so the handlers used here must answer before dispatchMethodCall returns. Without an answer
    // the result is a default MethodReply, which the comparisons in the test are there to tell
    // apart.
    MethodReply dispatch(const std::string& name)
    {
        std::optional<MethodReply> reply;
        dispatchMethodCall(*plugin, tramelo::embedding::MethodCall(name),
                           tramelo::embedding::MethodResultFunctions::forReply([&reply](MethodReply r) { reply = r; }),
                           throwingLookup);
        return reply.value_or(MethodReply {});
    }

    void TearDown() override
    {
        // The plug-in is destroyed by hand while the capture is alive, so what its destructor logs
        // goes to the capture. Left to the member's own destruction, it would happen after this
        // function had ended.
        const EngineLogCapture quiet;
        plugin.reset();
    }

    // Must stay above plugin: members are initialised in order of declaration, and the plug-in's
    // constructor is given this object. The reverse order of destruction also lets it outlive the
    // plug-in.
    FakeReadinessSource readiness;
    std::unique_ptr<TrameloEnginePlugin> plugin = std::make_unique<TrameloEnginePlugin>(readiness);
};

// The order matters: the successful call comes after both exceptions, which shows that a throw
// leaves the dispatcher usable. A standard exception passes on its own message, while any other
// thrown value gets a fixed text because it has none to read.
TEST_F(MethodDispatchTest, AnExceptionIsAnsweredAndTheNextCallWorks)
{
    EXPECT_EQ(dispatch("throwsStandard"), MethodReply::makeError("JUCE_ERROR", std::string("boom")));
    EXPECT_EQ(dispatch("throwsOther"), MethodReply::makeError("JUCE_ERROR", std::string("Unknown native exception")));
    EXPECT_EQ(dispatch("fine"), MethodReply::makeSuccess(EncodableValue(1)));
    EXPECT_EQ(dispatch("unknown").kind, MethodReply::Kind::notImplemented);
}

TEST_F(EngineChannelTest, NamesMatchExactlyOrAnswerNotImplemented)
{
    // Near misses of real names: a different case, a trailing space, nothing at all, all lower
    // case and an extra letter. They would pass if the lookup ignored case, trimmed or matched
    // prefixes.
    for (const char* name : { "Play", "play ", "", "setloopregion", "getRowsX" })
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(call(name).kind, MethodReply::Kind::notImplemented);
    }
    // An exact name on the same channel succeeds, so the refusals above come from the names and
    // not from a channel that answers nothing.
    EXPECT_EQ(call("getRows").kind, MethodReply::Kind::success);
}

TEST_F(EngineChannelTest, SelfAnsweredMethods)
{
    EncodableMap capabilities;
    capabilities[EncodableValue("externalPluginHosting")] = EncodableValue(true);
    capabilities[EncodableValue("supportedPluginFormats")] = EncodableValue(EncodableList { EncodableValue("VST3") });
    capabilities[EncodableValue("nativePluginEditor")] = EncodableValue(true);
    // The method takes no arguments, and the bare integer shows that an unexpected value is
    // ignored and not rejected.
    EXPECT_EQ(call("getEngineCapabilities", EncodableValue(std::int32_t { 3 })), MethodReply::makeSuccess(EncodableValue(capabilities)));
    EXPECT_EQ(call("_internalLog", args({ { "message", EncodableValue("x") } })),
              MethodReply::makeSuccess(EncodableValue("testing blabla success")));

    const auto version = call("getPlatformVersion");
    ASSERT_EQ(version.kind, MethodReply::Kind::success);
    const auto* text = version.value.getIf<std::string>();
    ASSERT_NE(text, nullptr);
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    // The prefix has 6 characters, and the size check below requires some version text after it.
    EXPECT_EQ(text->rfind("Linux ", 0), 0u) << *text;
    EXPECT_GT(text->size(), 6u);
}

// Every argument key some method reads.
const std::vector<std::string>& argumentKeys()
{
    // A key that a new method reads belongs here too; otherwise the sweep below leaves it absent
    // and tests no wrong kind of value for it.
    static const std::vector<std::string> keys {
        "audibleClipIds", "blockCount", "blockSize", "bpm", "bufferSize", "bypass", "bypassGroupProcessing",
        "bypassMasterProcessing", "channel", "channelCount", "channelStart", "clip", "clipCount",
        "clipSnapshotJson", "clips", "denominator", "desiredInputChannels", "dryClipRender", "durationMs",
        "effect", "enabled", "endSeconds", "fadeCurve", "fadeInSec", "fadeOutSec", "forceIndividualRow",
        "format", "from", "gain", "generation", "groupId", "groups", "iconId", "id", "inFileOffsetSec", "index",
        "instrumentId", "instrumentName", "lengthBeats", "lengthSec", "loadRequestId", "max", "maxSamples",
        "min", "modelIdentity", "mp3BitrateKbps", "ms", "mute", "muted", "name", "noteOn", "notes", "numerator",
        "outPath", "outputDurationMs", "paramId", "params", "path", "pitch", "pluginId", "pluginIndex",
        "pluginStateBase64", "pointCount", "points", "position", "positionSeconds", "preferredRowId",
        "preservePitch", "preserveRealtimePlayback", "reason", "referenceRowId", "reversed", "row", "rowId",
        "sampleCount", "sampleRate", "searchPaths", "seconds", "segments", "semitones", "soloed", "sourcePath",
        "sourceTempoBpm", "sourceTimelineDurationMs", "startBeat", "startSample", "startSec", "startSeconds",
        "stateBase64", "suppressedRanges", "takeId", "tempoRatio", "timeSeconds", "timelineStartSeconds",
        "title", "to", "token", "track", "transportMode", "trimEndMs", "trimStartMs", "updateColumns",
        "updates", "value", "velocity", "volume", "wavBitDepth", "wavDithering"
    };
    return keys;
}

// Puts the same value under all the keys, so one map serves any method: it finds its own keys
// filled with that value, whichever they are.
EncodableValue everyKeyHolding(const EncodableValue& value)
{
    EncodableMap map;
    for (const auto& key : argumentKeys())
        map[EncodableValue(key)] = value;
    return EncodableValue(std::move(map));
}

// Whatever kind an argument arrives as, a method reads its default and runs:
// one success answer, never an error, a crash or a second answer. The scans
// and the stress test are left out for their length, and "shutdown" so the
// engine stays up for the rest.
TEST_F(EngineChannelTest, EveryMethodAnswersOnceWhateverKindItsArgumentsAre)
{
    const std::set<std::string> slow { "runEngineStressTest", "scanPlugins", "rescanPlugins", "shutdown" };
    // Each entry covers another way for a read to go wrong: a missing map, a key present but null,
    // a container where a number belongs, and numbers at the edge. 5000000000 does not fit in 32
    // bits, 1e300 fits no integer type, and NaN fails every ordered comparison, so a range check
    // written as two comparisons can let it through.
    const std::vector<std::pair<const char*, EncodableValue>> argumentValues {
        { "no argument value", EncodableValue() },
        { "a list instead of a map", EncodableValue(EncodableList { EncodableValue(1), EncodableValue("x") }) },
        { "every key null", everyKeyHolding(EncodableValue()) },
        { "every key a map", everyKeyHolding(EncodableValue(EncodableMap {})) },
        { "every key a list of mixed items",
          everyKeyHolding(EncodableValue(EncodableList { EncodableValue(EncodableMap {}), EncodableValue("y"), EncodableValue() })) },
        { "every key a word", everyKeyHolding(EncodableValue("x")) },
        { "every key true", everyKeyHolding(EncodableValue(true)) },
        { "every key -1", everyKeyHolding(EncodableValue(-1)) },
        { "every key the largest int", everyKeyHolding(EncodableValue(std::numeric_limits<std::int32_t>::max())) },
        { "every key the smallest int", everyKeyHolding(EncodableValue(std::numeric_limits<std::int32_t>::min())) },
        { "every key a wide int", everyKeyHolding(EncodableValue(std::int64_t { 5000000000 })) },
        { "every key NaN", everyKeyHolding(EncodableValue(std::numeric_limits<double>::quiet_NaN())) },
        { "every key 1e300", everyKeyHolding(EncodableValue(1e300)) },
    };
    // The whole sweep runs on one engine, so whatever a call leaves behind is the state the next
    // one meets. A failure may therefore depend on calls made earlier in the sweep, not just on
    // the one named in the trace.
    for (const auto& [what, arguments] : argumentValues)
        for (const auto& name : contractNames())
        {
            if (slow.contains(name))
                continue;
            SCOPED_TRACE(name + " with " + what);
            // A new capture for each call ties a logged second answer to the method and argument
            // named in the trace.
            const EngineLogCapture log;
            const auto reply = call(name, arguments);
            EXPECT_EQ(reply.kind, MethodReply::Kind::success) << reply.errorCode << ": " << reply.errorMessage.value_or("");
            // The reply holds one answer, so a second one cannot be seen in it; the log line is
            // the evidence.
            EXPECT_FALSE(log.containsPrefix("Method result answered twice"));
        }
}
} // namespace
} // namespace tramelo_engine::testing
