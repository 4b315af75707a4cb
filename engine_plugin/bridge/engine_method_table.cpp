/*
 * Maps the method names that arrive on the engine channel to the functions that answer them, and
 * defines the accessors through which those functions reach the engine. Dispatch goes through
 * findEngineMethod, which builds a hash index over two constant arrays on its first call and only
 * reads it from then on. Its results point into those arrays, not into the index. engineMethods
 * exposes the first array alone, without the names kept apart in the second. The accessors hold no
 * state of their own: each asks JuceEngine for its instance on every call.
 */
#include "engine_plugin/bridge/engine_method_table.h"

#include "engine_plugin/bridge/engine_method_handlers.h"
#include "engine_plugin/engine/juce_engine.h"

#include <unordered_map>

namespace tramelo_engine
{
namespace
{
// A null handler marks a method whose engine side is still being built; the
// channel answers it not implemented until its branch is filled in here.
constexpr MethodHandler waiting = nullptr;

// The length comes from engineMethodCount, so adding or removing a method means changing that
// count as well: one entry too many does not compile, while one too few compiles and leaves an
// empty entry at the end. The strings are what the sender must spell exactly; the function beside
// each one can be renamed without the sender noticing. Some functions stand under two names, such
// as deleteRow for "deleteRow" and "removeRow", and each name is an entry of its own that counts
// towards the total.
constexpr std::array<EngineMethod, engineMethodCount> methodTable { {
    { "getPlatformVersion", methods::getPlatformVersion },
    { "getEngineCapabilities", methods::getEngineCapabilities },
    { "getWindowsHostedMidiDiagnostics", methods::getWindowsHostedMidiDiagnostics },
    { "getWindowsPluginEditorDiagnostics", methods::getWindowsPluginEditorDiagnostics },
    { "closeWindowsPluginEditors", methods::closeWindowsPluginEditors },
    { "preparePlaybackRoute", methods::preparePlaybackRoute },
    { "preparePlaybackGraph", methods::preparePlaybackGraph },
    { "refreshAudioRoute", methods::refreshAudioRoute },
    { "configureAudioDevice", methods::configureAudioDevice },
    { "getOutputDevices", methods::getOutputDevices },
    { "selectOutputDevice", methods::selectOutputDevice },
    { "getCurrentOutputDeviceName", methods::getCurrentOutputDeviceName },
    { "getEngineDiagnostics", methods::getEngineDiagnostics },
    { "resetRealtimePerformanceStats", methods::resetRealtimePerformanceStats },
    { "runEngineStressTest", methods::runEngineStressTest },
    { "getExportProgress", methods::getExportProgress },
    { "beginGraphMutationBatch", methods::beginGraphMutationBatch },
    { "endGraphMutationBatch", methods::endGraphMutationBatch },
    { "cancelMidiClipLoad", methods::cancelMidiClipLoad },
    { "setLiveInputMonitoringEnabled", methods::setLiveInputMonitoringEnabled },
    { "setRowMonitorTarget", methods::setRowMonitorTarget },
    { "setMidiInputChannelFilter", methods::setMidiInputChannelFilter },
    { "getMidiInputChannelFilter", methods::getMidiInputChannelFilter },
    { "sendLiveMidiInputEvent", methods::sendLiveMidiInputEvent },
    { "playPreviewMidiNote", methods::playPreviewMidiNote },
    { "getMidiClipPluginState", methods::getMidiClipPluginState },
    { "setMidiClipPluginState", methods::setMidiClipPluginState },
    { "getTrackEffectState", methods::getTrackEffectState },
    { "setTrackEffectState", methods::setTrackEffectState },
    { "getMasterEffectState", methods::getMasterEffectState },
    { "setMasterEffectState", methods::setMasterEffectState },
    { "openMidiClipPluginEditor", methods::openMidiClipPluginEditor },
    { "openTrackPluginEditor", methods::openTrackPluginEditor },
    { "openMasterPluginEditor", methods::openMasterPluginEditor },
    { "assignRowToGroup", methods::assignRowToGroup },
    { "setTrackGroupMixState", methods::setTrackGroupMixState },
    { "getRecentMasterWaveform", methods::getRecentMasterWaveform },
    { "getRowDynamicSoftenerFrame", methods::getRowDynamicSoftenerFrame },
    { "getMasterDynamicSoftenerFrame", methods::getMasterDynamicSoftenerFrame },
    { "cancelPluginScan", methods::cancelPluginScan },
    { "isPluginQuarantined", methods::isPluginQuarantined },
    { "clearPluginQuarantine", methods::clearPluginQuarantine },
    { "clearAllPluginQuarantines", methods::clearAllPluginQuarantines },
    { "configureTrackGroups", methods::configureTrackGroups },
    { "getQuarantinedPlugins", methods::getQuarantinedPlugins },
    { "rescanPlugins", methods::rescanPlugins },
    { "getInputDeviceInfos", methods::getInputDeviceInfos },
    { "getEstimatedRecordingLatencyMs", methods::getEstimatedRecordingLatencyMs },
    { "getAudioRouteInfo", methods::getAudioRouteInfo },
    { "analyzeAudioForPrompt", methods::analyzeAudioForPrompt },
    { "initialise", methods::initialise },
    { "shutdown", methods::shutdown },
    { "loadTrack", methods::loadTrack },
    { "removeTrack", methods::removeTrack },
    { "getTrackEffects", methods::getTrackEffects },
    { "removeEffect", methods::removeEffect },
    { "reorderEffects", methods::reorderEffects },
    { "seek", methods::seek },
    { "getCurrentPosition", methods::getCurrentPosition },
    { "getTrackDuration", methods::getTrackDuration },
    { "play", methods::play },
    { "pause", methods::pause },
    { "insertEffect", methods::insertEffect },
    { "setEffect", methods::setEffect },
    { "setTrackVolume", methods::setTrackVolume },
    { "getPluginParameters", methods::getPluginParameters },
    { "getTrackPluginParameters", methods::getTrackPluginParameters },
    { "getMasterPluginParameters", methods::getMasterPluginParameters },
    { "scanPlugins", methods::scanPlugins },
    { "exportMix", methods::exportMix },
    { "exportTrack", methods::exportTrack },
    { "renderInstrumentClip", methods::renderInstrumentClip },
    { "renderPitchLabAudio", methods::renderPitchLabAudio },
    { "bypassPlugin", methods::bypassPlugin },
    { "bypassTrack", methods::bypassTrack },
    { "getPluginBypassState", methods::getPluginBypassState },
    { "_internalLog", methods::internalLog },
    { "loadVideoAudio", methods::loadVideoAudio },
    { "unloadVideoAudio", methods::unloadVideoAudio },
    { "setVideoAudioGain", methods::setVideoAudioGain },
    { "seekVideoAudio", methods::seekVideoAudio },
    { "supportsLiveMidiClipPlayback", methods::supportsLiveMidiClipPlayback },
    { "loadMidiClip", methods::loadMidiClip },
    { "updateMidiClipEvents", methods::updateMidiClipEvents },
    { "setMidiClipPluginParameter", methods::setMidiClipPluginParameter },
    { "setMidiClipPluginAutomationPoints", methods::setMidiClipPluginAutomationPoints },
    { "clearMidiClipPluginAutomation", methods::clearMidiClipPluginAutomation },
    { "setLiveMidiInputTargetClip", methods::setLiveMidiInputTargetClip },
    { "armLiveMidiInstrumentRow", methods::armLiveMidiInstrumentRow },
    { "disarmLiveMidiInstrumentRow", methods::disarmLiveMidiInstrumentRow },
    { "openLiveMidiInstrumentRowEditor", methods::openLiveMidiInstrumentRowEditor },
    { "consumeLiveMidiInputEvents", methods::consumeLiveMidiInputEvents },
    { "getConnectedMidiInputDevices", methods::getConnectedMidiInputDevices },
    { "beginProjectClipLoad", methods::beginProjectClipLoad },
    { "endProjectClipLoad", methods::endProjectClipLoad },
    { "endProjectClipLoadDetailed", methods::endProjectClipLoadDetailed },
    { "loadClip", methods::loadClip },
    { "loadClipDetailed", methods::loadClip },
    { "unloadClip", methods::unloadClip },
    { "unloadClips", methods::unloadClips },
    { "setClipGain", methods::setClipGain },
    { "setClipExtraGainLinear", methods::setClipExtraGainLinear },
    { "setClipPan", methods::setClipPan },
    { "setClipFades", methods::setClipFades },
    { "updateClipFadesBatch", methods::updateClipFadesBatch },
    { "setClipPitch", methods::setClipPitch },
    { "setClipReversed", methods::setClipReversed },
    { "setClipStretchOptions", methods::setClipStretchOptions },
    { "muteClip", methods::muteClip },
    { "moveClipToRow", methods::moveClipToRow },
    { "setClipTime", methods::setClipTime },
    { "updateClipTimelineBatch", methods::updateClipTimelineBatch },
    { "addRow", methods::addRow },
    { "insertRowAbove", methods::insertRowAbove },
    { "insertRowBelow", methods::insertRowBelow },
    { "deleteRow", methods::deleteRow },
    { "removeRow", methods::deleteRow },
    { "moveRowOrder", methods::moveRowOrder },
    { "renameRow", methods::renameRow },
    { "setRowIcon", methods::setRowIcon },
    { "getRowList", methods::getRows },
    { "getRows", methods::getRows },
    { "setTransportSeconds", methods::setTransportSeconds },
    { "getTransportSeconds", methods::getTransportSeconds },
    { "seekTransport", methods::setTransportSeconds },
    { "setLoopRegion", methods::setLoopRegion },
    { "insertTrackEffect", methods::insertTrackEffect },
    { "removeTrackEffect", methods::removeTrackEffect },
    { "reorderTrackEffects", methods::reorderTrackEffects },
    { "getTrackEffectsForRow", methods::getTrackEffectsForRow },
    { "getTrackEffectIdsForRow", methods::getTrackEffectIdsForRow },
    { "getTrackEffectInstanceIdsForRow", methods::getTrackEffectInstanceIdsForRow },
    { "setTrackEffect", methods::setTrackEffect },
    { "bypassRowEffect", methods::bypassRowEffect },
    { "getRowEffectBypassState", methods::getRowEffectBypassState },
    { "setTrackAutomationPoints", methods::setTrackAutomationPoints },
    { "setTrackEffectAutomationPoints", methods::setTrackEffectAutomationPoints },
    { "clearTrackEffectAutomationForRow", methods::clearTrackEffectAutomationForRow },
    { "setRowGainAutomationPoints", methods::setRowGainAutomationPoints },
    { "setRowGain", methods::setRowGain },
    { "muteRow", methods::muteRow },
    { "isRowMuted", methods::isRowMuted },
    { "setRowPan", methods::setRowPan },
    { "setRowPanAutomationPoints", methods::setRowPanAutomationPoints },
    { "insertMasterEffect", methods::insertMasterEffect },
    { "removeMasterEffect", methods::removeMasterEffect },
    { "reorderMasterEffects", methods::reorderMasterEffects },
    { "getMasterEffects", methods::getMasterEffects },
    { "getMasterEffectInstanceIds", methods::getMasterEffectInstanceIds },
    { "getMasterEffectIds", methods::getMasterEffectIds },
    { "setMasterEffect", methods::setMasterEffect },
    { "bypassMasterEffect", methods::bypassMasterEffect },
    { "getMasterEffectBypassState", methods::getMasterEffectBypassState },
    { "setMasterEffectAutomationPoints", methods::setMasterEffectAutomationPoints },
    { "clearMasterEffectAutomation", methods::clearMasterEffectAutomation },
    { "setMasterGainAutomationPoints", methods::setMasterGainAutomationPoints },
    { "setMasterGain", methods::setMasterGain },
    { "muteMaster", methods::muteMaster },
    { "setMasterPan", methods::setMasterPan },
    { "setMasterPanAutomationPoints", methods::setMasterPanAutomationPoints },
    { "setMasterMeterEnabled", methods::setMasterMeterEnabled },
    { "getMasterMeterValues", methods::getMasterMeterValues },
    { "getMasterClipLatched", methods::getMasterClipLatched },
    { "clearMasterClipLatched", methods::clearMasterClipLatched },
    { "setRowMetersEnabled", methods::setRowMetersEnabled },
    { "getRowMeterValues", methods::getRowMeterValues },
    { "getAllMeterValues", methods::getAllMeterValues },
    { "getClipCompressorMeter", methods::getClipCompressorMeter },
    { "getTrackCompressorMeter", methods::getClipCompressorMeter },
    { "getRowCompressorMeter", methods::getRowCompressorMeter },
    { "getMasterCompressorMeter", methods::getMasterCompressorMeter },
    { "getHostSampleRate", methods::getHostSampleRate },
    { "getRecentMasterStereoWaveform", methods::getRecentMasterStereoWaveform },
    { "getRowEqWaveform", methods::getRowEqWaveform },
    { "getMasterEqWaveform", methods::getMasterEqWaveform },
    { "getRowStereoScope", methods::getRowStereoScope },
    { "getMasterStereoScope", methods::getMasterStereoScope },
    { "getRowShaperPreview", methods::getRowShaperPreview },
    { "getMasterShaperPreview", methods::getMasterShaperPreview },
    { "getRowTransientShaperVisual", methods::getRowTransientShaperVisual },
    { "getMasterTransientShaperVisual", methods::getMasterTransientShaperVisual },
    { "setAutomationTransport", methods::setAutomationTransport },
    { "debugPrintGraph", methods::debugPrintGraph },
    { "debugPrintGraphStructure", methods::debugPrintGraphStructure },
    { "setMetronomeEnabled", methods::setMetronomeEnabled },
    { "setMetronomeVolume", methods::setMetronomeVolume },
    { "setMetronomeBpm", methods::setMetronomeBpm },
    { "setMetronomeTimeSignature", methods::setMetronomeTimeSignature },
    { "setMetronomeTransportMs", methods::setMetronomeTransportMs },
    { "decodeAudioMono16k", methods::decodeAudioMono16k },
    { "analyzeAudioStereo16k", methods::analyzeAudioStereo16k },
    { "getInputDevices", methods::getInputDevices },
    { "selectInputDevice", methods::selectInputDevice },
    { "getNumInputChannels", methods::getNumInputChannels },
    { "isWindowsMicrophoneAccessAllowed", methods::isWindowsMicrophoneAccessAllowed },
    { "hasRetainedRecordingInput", methods::hasRetainedRecordingInput },
    { "isNonBluetoothRecordingRoute", methods::isNonBluetoothRecordingRoute },
    { "prepareRecordingSession", methods::prepareRecordingSession },
    { "activatePreparedRecording", methods::activatePreparedRecording },
    { "releasePreparedRecording", methods::releasePreparedRecording },
    { "getPreparedRecordingTiming", methods::getPreparedRecordingTiming },
    { "prepareRecordingInputs", methods::prepareRecordingInputs },
    { "getRecordingPeak", methods::getRecordingPeak },
    { "getCurrentDeviceName", methods::getCurrentDeviceName },
    { "startRecording", methods::startRecording },
    { "stopRecording", methods::stopRecording },
    { "isRecording", methods::isRecording },
} };

// Names the application's client sends that the table above does not hold.
constexpr std::array<EngineMethod, 2> clientOnlyMethods { {
    { "closeHostedPluginEditors", methods::closeWindowsPluginEditors },
    { "setHostedPluginWindowsDetached", methods::setHostedPluginWindowsDetached },
} };
} // namespace

// Gives the main table only. "closeWindowsPluginEditors" is in it, while
// "closeHostedPluginEditors" is not, although findEngineMethod resolves both. A caller that needs
// to know whether a name is accepted should therefore ask findEngineMethod and not search this
// array.
const std::array<EngineMethod, engineMethodCount>& engineMethods() noexcept
{
    // The array has static storage, so the reference and pointers to its entries stay good after
    // the call, and nothing is copied.
    return methodTable;
}

// Resolves a name in constant time on average instead of comparing it with some two hundred
// entries. The index is a function-local static: the first caller builds it, a second thread
// arriving meanwhile waits for it to finish, and later calls only read it, so lookups need no
// lock. The match is on the whole name and is case-sensitive: "getRows" is found, "getrows" is
// not.
const EngineMethod* findEngineMethod(std::string_view name) noexcept
{
    // Names are unique, so a lookup by name is the same as matching in order;
    // the client-only names come after the table.
    static const auto byName = [] {
        // Keys are views, so the index stores no characters of its own. That holds up because the
        // names are string literals, which outlive the map. Building a name at run time and adding
        // it here would leave its key dangling once that string was gone. The mapped pointers
        // depend on the arrays' static storage in the same way.
        std::unordered_map<std::string_view, const EngineMethod*> index;
        // Sized for both arrays up front, so filling the map does not trigger a rehash on the way.
        index.reserve(methodTable.size() + clientOnlyMethods.size());
        // Must iterate by reference: the address stored is that of the array element. With a
        // by-value loop variable, every stored pointer would refer to a copy that ends with its
        // iteration. The main table goes in first, which gives it precedence, since emplace leaves
        // an existing key untouched.
        for (const auto& method : methodTable)
            index.emplace(method.name, &method);
        // If a name here were also in the main table, emplace would do nothing and the main entry
        // would keep answering, with no error to show it. A client-only entry can thus add a name
        // but not override one. A name that moves into the main table should leave this list, and
        // engineMethodCount should grow by one.
        for (const auto& method : clientOnlyMethods)
            index.emplace(method.name, &method);
        // Returning the map by value is harmless to the stored pointers, because they refer to the
        // two arrays and not to anything inside the map.
        return index;
    }();
    // Looks up with the caller's view directly, so no string is allocated and the name need not be
    // null-terminated. The view is not kept after the call.
    const auto found = byName.find(name);
    // Null means that the name is in neither array. That differs from an entry whose handler is
    // null, which is a known name without a branch behind it: the caller gets a valid pointer then
    // and has to look at the handler before calling it. An alias returns its own entry, so looking
    // up "getRowList" gives an entry with that name, although its handler is getRows.
    return found != byName.end() ? found->second : nullptr;
}

// Defined with a qualified name from the enclosing namespace, as are the accessors below. A
// definition that no longer matches its declaration in the header then fails to compile, instead
// of quietly becoming a new function. All of them are noexcept, so an exception escaping from
// getInstance or from a member accessor would end the process and not reach the handler.
JuceEngine& methods::engine() noexcept
{
    return JuceEngine::getInstance();
}

// The effect readouts call this inside the operation they give to callOnMessageThread, so it runs
// wherever that operation runs and not necessarily on the thread that received the request.
EffectChains& methods::chains() noexcept
{
    return JuceEngine::getInstance().effectChains();
}

// The name differs from the engine's own accessor, which is clipSlots. chains and effectChains
// differ in the same way; the remaining component accessors carry the same name on both sides.
ClipSlots& methods::clips() noexcept
{
    return JuceEngine::getInstance().clipSlots();
}

EngineRecorder& methods::recorder() noexcept
{
    return JuceEngine::getInstance().recorder();
}

EngineDevices& methods::devices() noexcept
{
    return JuceEngine::getInstance().devices();
}

// Like its neighbours it returns a plain reference, so the caller owns nothing and has nothing to
// release.
PluginHosting& methods::pluginHost() noexcept
{
    return JuceEngine::getInstance().pluginHost();
}

EngineAutomation& methods::automation() noexcept
{
    return JuceEngine::getInstance().automation();
}

EngineExport& methods::exporter() noexcept
{
    return JuceEngine::getInstance().exporter();
}

EngineLiveMidi& methods::liveMidi() noexcept
{
    return JuceEngine::getInstance().liveMidi();
}

// The subsystem is fetched anew on each call and not cached in a static, so these accessors keep
// no reference that could go stale if the engine were to replace a component.
MasterMeter& methods::masterMeter() noexcept
{
    return JuceEngine::getInstance().masterMeter();
}

} // namespace tramelo_engine
