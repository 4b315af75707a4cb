/*
 * Declares what the channel's dispatch table and the code behind its method names share. A request
 * is looked up by name in the table, which yields an entry holding one of these functions; the
 * function is given the MethodContext, which carries the arguments and the result to answer
 * through. The accessors at the top all lead to the one JuceEngine instance, so handlers pass no
 * engine pointer around. A new handler needs a declaration here, a definition and a table entry.
 * Names and handlers are not one to one, since some handlers serve two names.
 */
#pragma once

#include "engine_plugin/bridge/engine_method_table.h"

#include <string>
#include <utility>
#include <vector>

namespace tramelo_engine
{
// Forward declarations are enough because the accessors below only return references. A source
// file that calls a member of one of these classes needs the full definition, which
// effect_visual_methods.cpp, for example, gets by including juce_engine.h.
class ClipSlots;
class EffectChains;
class EngineAutomation;
class EngineDevices;
class EngineExport;
class EngineLiveMidi;
class EngineRecorder;
class JuceEngine;
class MasterMeter;
class PluginHosting;
}

// The branches of the engine channel, by method group.
namespace tramelo_engine::methods
{

// The process's engine, as every branch reaches it.
JuceEngine& engine() noexcept;
// Its insert chains.
EffectChains& chains() noexcept;
// Its clip slots.
ClipSlots& clips() noexcept;
// Its recorder.
EngineRecorder& recorder() noexcept;
// Its devices and routes.
EngineDevices& devices() noexcept;
// Its hosted plug-ins and their editor windows.
PluginHosting& pluginHost() noexcept;
// Its automation lanes.
EngineAutomation& automation() noexcept;
// Its offline export.
EngineExport& exporter() noexcept;
// Its live MIDI input.
EngineLiveMidi& liveMidi() noexcept;
// Its master meter.
MasterMeter& masterMeter() noexcept;

// Answered by the bridge itself.
void getPlatformVersion(MethodContext&);
void getEngineCapabilities(MethodContext&);
// Registered on the channel as "_internalLog", with a leading underscore. The lookup compares
// whole names, so a request for "internalLog" finds nothing.
void internalLog(MethodContext&);

// Devices, routes and engine lifecycle.
void initialise(MethodContext&);
void shutdown(MethodContext&);
void isWindowsMicrophoneAccessAllowed(MethodContext&);
void preparePlaybackRoute(MethodContext&);
void preparePlaybackGraph(MethodContext&);
void refreshAudioRoute(MethodContext&);
void configureAudioDevice(MethodContext&);
void getOutputDevices(MethodContext&);
void selectOutputDevice(MethodContext&);
void getCurrentOutputDeviceName(MethodContext&);
void getInputDevices(MethodContext&);
void selectInputDevice(MethodContext&);
void getNumInputChannels(MethodContext&);
void getInputDeviceInfos(MethodContext&);
void getCurrentDeviceName(MethodContext&);
void getHostSampleRate(MethodContext&);
void getAudioRouteInfo(MethodContext&);

// Recording and live input monitoring (recording_methods.cpp). The
// preparation, the release and the stop answer from the recording worker.
void prepareRecordingSession(MethodContext&);
void activatePreparedRecording(MethodContext&);
void releasePreparedRecording(MethodContext&);
void stopRecording(MethodContext&);
void startRecording(MethodContext&);
void prepareRecordingInputs(MethodContext&);
void isRecording(MethodContext&);
void getRecordingPeak(MethodContext&);
void hasRetainedRecordingInput(MethodContext&);
void isNonBluetoothRecordingRoute(MethodContext&);
void setLiveInputMonitoringEnabled(MethodContext&);
void setRowMonitorTarget(MethodContext&);
void getEstimatedRecordingLatencyMs(MethodContext&);
void getPreparedRecordingTiming(MethodContext&);

// Built-in instruments.
void renderInstrumentClip(MethodContext&);

// MIDI clips, their hosted instruments and live MIDI.
void loadMidiClip(MethodContext&);
void cancelMidiClipLoad(MethodContext&);
void updateMidiClipEvents(MethodContext&);
void setMidiClipPluginState(MethodContext&);
void getMidiClipPluginState(MethodContext&);
void setMidiClipPluginParameter(MethodContext&);
void setMidiClipPluginAutomationPoints(MethodContext&);
void clearMidiClipPluginAutomation(MethodContext&);
void openMidiClipPluginEditor(MethodContext&);
void openLiveMidiInstrumentRowEditor(MethodContext&);
void getWindowsHostedMidiDiagnostics(MethodContext&);
void playPreviewMidiNote(MethodContext&);
void supportsLiveMidiClipPlayback(MethodContext&);
void setLiveMidiInputTargetClip(MethodContext&);
void armLiveMidiInstrumentRow(MethodContext&);
void disarmLiveMidiInstrumentRow(MethodContext&);
void sendLiveMidiInputEvent(MethodContext&);
void consumeLiveMidiInputEvents(MethodContext&);
void setMidiInputChannelFilter(MethodContext&);
void getMidiInputChannelFilter(MethodContext&);
void getConnectedMidiInputDevices(MethodContext&);
// The reply of "getConnectedMidiInputDevices": devices without an identifier
// are left out; a device without a name is named by its identifier.
// Each device as its identifier and name, in UTF-8.
EncodableValue midiInputDeviceList(const std::vector<std::pair<std::string, std::string>>& devices);

// Transport and metronome.
void play(MethodContext&);
void pause(MethodContext&);
// Bound to the name "seek" only. Requests for "seekTransport" go to setTransportSeconds instead,
// so a change here does not reach them.
void seek(MethodContext&);
void getCurrentPosition(MethodContext&);
void getTrackDuration(MethodContext&);
// Serves both "setTransportSeconds" and "seekTransport", so a change to the arguments it expects
// or to its reply is felt by callers of either name.
void setTransportSeconds(MethodContext&);
void setAutomationTransport(MethodContext&);
void getTransportSeconds(MethodContext&);
void setLoopRegion(MethodContext&);
void setMetronomeEnabled(MethodContext&);
void setMetronomeVolume(MethodContext&);
void setMetronomeBpm(MethodContext&);
void setMetronomeTimeSignature(MethodContext&);
void setMetronomeTransportMs(MethodContext&);

// Meters.
void setMasterMeterEnabled(MethodContext&);
void getMasterMeterValues(MethodContext&);
void getMasterClipLatched(MethodContext&);
void clearMasterClipLatched(MethodContext&);
void setRowMetersEnabled(MethodContext&);
void getAllMeterValues(MethodContext&);
void getRecentMasterWaveform(MethodContext&);
void getRecentMasterStereoWaveform(MethodContext&);
void getRowMeterValues(MethodContext&);
// Also answers "getTrackCompressorMeter". The row and master compressor meters have handlers of
// their own, declared with the effect readouts below.
void getClipCompressorMeter(MethodContext&);

// Offline export and renders.
void exportMix(MethodContext&);
void exportTrack(MethodContext&);
void getExportProgress(MethodContext&);
void renderPitchLabAudio(MethodContext&);

// The audio of a video.
void loadVideoAudio(MethodContext&);
void unloadVideoAudio(MethodContext&);
void setVideoAudioGain(MethodContext&);
void seekVideoAudio(MethodContext&);

// Effect readouts.
void getRowCompressorMeter(MethodContext&);
// Reads only "effect" from the arguments, where the row form reads "row" as well. The reply is a
// flat list of floats with no keys, so its meaning rests on the order of the values.
void getMasterCompressorMeter(MethodContext&);
void getRowDynamicSoftenerFrame(MethodContext&);
// Takes no length from the caller, unlike the waveform, scope and shaper readouts that follow; the
// size of the reply is whatever the chain read returns.
void getMasterDynamicSoftenerFrame(MethodContext&);
// The caller may ask for a length with "sampleCount"; 1024 is used as the default. The master form
// below follows the same rule.
void getRowEqWaveform(MethodContext&);
void getMasterEqWaveform(MethodContext&);
// The length key changes to "pointCount" here, with a default of 256. A caller that sends
// "sampleCount" to a scope gets the default length, because that key is not read.
void getRowStereoScope(MethodContext&);
void getMasterStereoScope(MethodContext&);
// Uses "pointCount" too, but with a default of 192. The transient shaper visuals below share both
// the key and the default, so the four can be asked for in the same way.
void getRowShaperPreview(MethodContext&);
void getMasterShaperPreview(MethodContext&);
void getRowTransientShaperVisual(MethodContext&);
void getMasterTransientShaperVisual(MethodContext&);

// Insert chains: clip-level (switched off), row and master families.
void getTrackEffects(MethodContext&);
void insertEffect(MethodContext&);
void removeEffect(MethodContext&);
void reorderEffects(MethodContext&);
void setEffect(MethodContext&);
void bypassPlugin(MethodContext&);
void getPluginBypassState(MethodContext&);
void insertTrackEffect(MethodContext&);
void removeTrackEffect(MethodContext&);
void reorderTrackEffects(MethodContext&);
void getTrackEffectsForRow(MethodContext&);
// Instance ids and effect ids are separate requests with separate handlers: the effect ids of a
// row come from getTrackEffectIdsForRow, declared in the next group. The master chain has the same
// split, so take care to bind the right one of each pair.
void getTrackEffectInstanceIdsForRow(MethodContext&);
void bypassRowEffect(MethodContext&);
void getRowEffectBypassState(MethodContext&);
void insertMasterEffect(MethodContext&);
void removeMasterEffect(MethodContext&);
void reorderMasterEffects(MethodContext&);
void getMasterEffects(MethodContext&);
void getMasterEffectInstanceIds(MethodContext&);
void bypassMasterEffect(MethodContext&);
void getMasterEffectBypassState(MethodContext&);

// Effect parameters, state and ids.
void getPluginParameters(MethodContext&);
void getTrackPluginParameters(MethodContext&);
void getMasterPluginParameters(MethodContext&);
void setTrackEffect(MethodContext&);
void setMasterEffect(MethodContext&);
void getTrackEffectState(MethodContext&);
void setTrackEffectState(MethodContext&);
void getMasterEffectState(MethodContext&);
void setMasterEffectState(MethodContext&);
void getTrackEffectIdsForRow(MethodContext&);
void getMasterEffectIds(MethodContext&);

// Rows, groups and the master bus.
void addRow(MethodContext&);
void insertRowAbove(MethodContext&);
void insertRowBelow(MethodContext&);
// Bound to both "deleteRow" and "removeRow". The two names are one operation, so neither can be
// given its own behaviour without first giving it its own table entry target.
void deleteRow(MethodContext&);
void moveRowOrder(MethodContext&);
void renameRow(MethodContext&);
void setRowIcon(MethodContext&);
// Answers "getRows" and "getRowList" with the same code, so the shape of the reply has to suit the
// callers of both.
void getRows(MethodContext&);
void setRowGain(MethodContext&);
void muteRow(MethodContext&);
void isRowMuted(MethodContext&);
void setRowPan(MethodContext&);
void assignRowToGroup(MethodContext&);
void setTrackGroupMixState(MethodContext&);
void configureTrackGroups(MethodContext&);
void setMasterGain(MethodContext&);
void muteMaster(MethodContext&);
void setMasterPan(MethodContext&);

// Automation lanes.
void setTrackAutomationPoints(MethodContext&);
void setTrackEffectAutomationPoints(MethodContext&);
void clearTrackEffectAutomationForRow(MethodContext&);
void setRowGainAutomationPoints(MethodContext&);
void setRowPanAutomationPoints(MethodContext&);
void setMasterEffectAutomationPoints(MethodContext&);
void clearMasterEffectAutomation(MethodContext&);
void setMasterGainAutomationPoints(MethodContext&);
void setMasterPanAutomationPoints(MethodContext&);

// Audio clips and the deferral brackets.
// "loadClip" and "loadClipDetailed": one branch, answered by the name used.
void loadClip(MethodContext&);
void loadTrack(MethodContext&);
void unloadClip(MethodContext&);
void unloadClips(MethodContext&);
void removeTrack(MethodContext&);
void setClipGain(MethodContext&);
void setTrackVolume(MethodContext&);
void setClipExtraGainLinear(MethodContext&);
void setClipPan(MethodContext&);
void setClipFades(MethodContext&);
void setClipPitch(MethodContext&);
void setClipReversed(MethodContext&);
void setClipStretchOptions(MethodContext&);
void muteClip(MethodContext&);
void bypassTrack(MethodContext&);
void moveClipToRow(MethodContext&);
void setClipTime(MethodContext&);
void updateClipFadesBatch(MethodContext&);
void updateClipTimelineBatch(MethodContext&);
void beginProjectClipLoad(MethodContext&);
void endProjectClipLoad(MethodContext&);
// Has a handler apart from endProjectClipLoad, unlike "loadClipDetailed", which shares loadClip.
// The two endings can therefore reply differently without checking which name was used.
void endProjectClipLoadDetailed(MethodContext&);
void beginGraphMutationBatch(MethodContext&);
void endGraphMutationBatch(MethodContext&);

// Diagnostics, debug dumps, stress test and audio analysis (analysis_methods.cpp).
void getEngineDiagnostics(MethodContext&);
void resetRealtimePerformanceStats(MethodContext&);
void runEngineStressTest(MethodContext&);
void debugPrintGraph(MethodContext&);
void debugPrintGraphStructure(MethodContext&);
void decodeAudioMono16k(MethodContext&);
void analyzeAudioStereo16k(MethodContext&);
void analyzeAudioForPrompt(MethodContext&);

// Plug-in list and crash quarantine (plugin_scan_methods.cpp).
void openTrackPluginEditor(MethodContext&);
void openMasterPluginEditor(MethodContext&);
// Also bound to "closeHostedPluginEditors", a name held in the separate client-only list, so
// removing or renaming this function affects both arrays in engine_method_table.cpp.
void closeWindowsPluginEditors(MethodContext&);
void getWindowsPluginEditorDiagnostics(MethodContext&);
// Registered in the client-only list alone. findEngineMethod resolves it, but code that walks the
// array returned by engineMethods will not meet it.
void setHostedPluginWindowsDetached(MethodContext&);
void scanPlugins(MethodContext&);
void rescanPlugins(MethodContext&);
void cancelPluginScan(MethodContext&);
void isPluginQuarantined(MethodContext&);
void clearPluginQuarantine(MethodContext&);
void clearAllPluginQuarantines(MethodContext&);
void getQuarantinedPlugins(MethodContext&);

} // namespace tramelo_engine::methods
