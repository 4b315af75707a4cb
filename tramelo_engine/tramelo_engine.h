#pragma once

#include "embedding/async/broadcast_stream.h"
#include "embedding/async/task.h"
#include "embedding/binary_messenger.h"
#include "embedding/encodable_value.h"
#include "embedding/record_columns.h"
#include "tramelo_engine/audio_input_device_info.h"
#include "tramelo_engine/audio_playback_startup_result_v2.h"
#include "tramelo_engine/audio_route_info.h"
#include "tramelo_engine/audio_route_transition_result_v2.h"
#include "tramelo_engine/engine_event.h"
#include "tramelo_engine/juce_engine_capabilities.h"
#include "tramelo_engine/juce_engine_diagnostics.h"
#include "tramelo_engine/juce_mutation_result.h"
#include "tramelo_engine/offline_render_requests.h"
#include "tramelo_engine/prepared_recording_session.h"
#include "tramelo_engine/prepared_recording_start_result.h"
#include "tramelo_engine/prepared_recording_transport.h"
#include "tramelo_engine/recording_capture_result.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// The application's only road to the engine: one asynchronous operation per
// method on "tramelo_engine". Each sends at most one call and meets failures
// by its error policy, so most engine failures end in a neutral default reply
// and a debug line rather than in the editor. Message thread only.
class TrameloEngine
{
public:
    TrameloEngine() = delete;

    using EncodableValue = embedding::EncodableValue;
    using EncodableList = embedding::EncodableList;
    using EncodableMap = embedding::EncodableMap;
    template <typename T = void>
    using Task = async::Task<T>;

    // Connects the client to the application side of the channel transport.
    // Forgets what belonged to an earlier engine: the event stream, the
    // shutdown in flight and the route state.
    static void attach(const embedding::BinaryMessenger& applicationMessenger);

    // The engine's events, listened to from the first access on.
    static async::BroadcastStream<EngineEvent>& events();

    // Lifecycle, capabilities and diagnostics.
    static Task<bool> initialise();
    // Two shutdowns in flight share one "shutdown" call.
    static Task<> shutdown();
    // A start succeeded and no shutdown has begun since.
    static bool isEngineRunning() noexcept;
    static Task<JuceEngineCapabilities> getEngineCapabilities();
    static Task<JuceEngineDiagnostics> getEngineDiagnostics();
    static Task<> resetRealtimePerformanceStats();
    static Task<double> getHostSampleRate();

    // Rows.
    static Task<int64_t> addRow(const std::string& name, int64_t iconId, std::optional<int64_t> preferredRowId = {});
    static Task<int64_t> insertRowAbove(int64_t referenceRowId, const std::string& name, int64_t iconId,
                                        std::optional<int64_t> preferredRowId = {});
    static Task<int64_t> insertRowBelow(int64_t referenceRowId, const std::string& name, int64_t iconId,
                                        std::optional<int64_t> preferredRowId = {});
    static Task<bool> removeRow(int64_t rowId);
    static Task<bool> moveRowOrder(int64_t fromIndex, int64_t toIndex);
    static Task<bool> renameRow(int64_t rowId, const std::string& name);
    static Task<bool> setRowIcon(int64_t rowId, int64_t iconId);
    static Task<> muteRow(int64_t rowIndex, bool mute);
    // The same call, answering whether the engine took it (false after a platform error).
    static Task<bool> muteRowTaken(int64_t rowIndex, bool mute);
    static Task<> setRowGain(int64_t rowIndex, double gain);
    static Task<> setRowPan(int64_t rowIndex, double pan);
    static Task<> configureTrackGroups(const EncodableList& groups);
    static Task<> setTrackGroupMixState(const std::string& groupId, double gain, double pan, bool muted, bool soloed);
    static Task<std::vector<EncodableMap>> getRows();

    // Clips.
    static Task<JuceMutationResult> loadClipDetailed(int64_t clipId, int64_t rowId, const std::string& path,
                                                     double startSec, double lengthSec, double inFileOffsetSec);
    static Task<JuceMutationResult> unloadClipDetailed(int64_t clipId);
    static Task<JuceMutationResult> unloadClipsDetailed(const std::vector<int64_t>& clipIds);
    static Task<> setClipTime(int64_t clipId, double startSec, double lengthSec, double inFileOffsetSec);
    static Task<> moveClipToRow(int64_t clipId, int64_t rowId);
    static Task<> setClipGain(int64_t clipId, double gain);
    static Task<> setClipExtraGainLinear(int64_t clipId, double gain);
    static Task<> setClipPitch(int64_t clipId, double semitones);
    static Task<> setClipReversed(int64_t clipId, bool reversed);
    static Task<> setClipStretchOptions(int64_t clipId, double tempoRatio, bool preservePitch);
    static Task<> setClipFades(int64_t clipId, double fadeInSec, double fadeOutSec, int64_t fadeCurve);
    // Batches are taken by value: one moved in goes to the wire without a copy.
    static Task<int64_t> updateClipFadesBatch(EncodableList updates);
    static Task<int64_t> updateClipTimelineBatch(EncodableList updates);
    // The same batches as columns (one entry per record), for large ones.
    static Task<int64_t> updateClipFadesBatch(embedding::RecordColumns updates);
    static Task<int64_t> updateClipTimelineBatch(embedding::RecordColumns updates);
    static Task<bool> loadMidiClip(int64_t clipId, int64_t rowId, const std::string& instrumentId,
                                   const std::string& instrumentName, const EncodableList& notes, const EncodableMap& params,
                                   double sourceTempoBpm, double startSec, double lengthSec, double inFileOffsetSec,
                                   int64_t loadRequestId);
    static Task<bool> updateMidiClipEvents(int64_t clipId, const std::string& instrumentId, const std::string& instrumentName,
                                           const EncodableList& notes, const EncodableMap& params, double sourceTempoBpm);
    static Task<bool> cancelMidiClipLoad(int64_t clipId, int64_t loadRequestId);
    // Load request ids for every MIDI clip load of the process: 1, 2, 3, ...
    // The engine never forgets a cancelled id, so ids must only grow.
    static int64_t nextMidiClipLoadRequestId() noexcept;

    // Live MIDI: where played notes go (a target clip or an armed row
    // voice), the channel filter, notes of the application's own, previews
    // and the queue of played notes kept for recording.
    static Task<bool> sendLiveMidiInputEvent(bool noteOn, int64_t channel, int64_t pitch, double velocity);
    static Task<std::vector<EncodableMap>> consumeLiveMidiInputEvents();
    static Task<bool> setLiveMidiInputTargetClip(int64_t clipId);
    static Task<bool> armLiveMidiInstrumentRow(int64_t rowId, const std::string& instrumentId,
                                               const std::string& instrumentName, const EncodableMap& params,
                                               const std::string& pluginStateBase64);
    static Task<bool> disarmLiveMidiInstrumentRow();
    static Task<> setMidiInputChannelFilter(int64_t channel);
    // No engine handles it: answers false.
    static Task<bool> setDesktopKeyboardMidiForwardingEnabled(bool enabled);
    // Records "id" and "name", trimmed; records without an id are left out.
    static Task<std::vector<EncodableMap>> getConnectedMidiInputDevices();
    static Task<bool> supportsLiveMidiClipPlayback();
    // Always a 220 ms note; the engine releases it by itself.
    static Task<bool> playPreviewMidiNote(int64_t clipId, int64_t pitch, double velocity);
    static Task<double> getTrackDuration(int64_t clipId);

    // Brackets around bulk work; every begin needs its end, also after a failure.
    static Task<> beginProjectClipLoad();
    static Task<> endProjectClipLoad();
    static Task<JuceMutationResult> endProjectClipLoadDetailed();
    // The project-clip-load bracket around work made once it is open: the
    // end is sent whatever ends the work. Work that was cancelled (its
    // editor went) is cancelled again once the bracket is closed; any other
    // failure comes back beside the end's verdict.
    struct ProjectClipLoadOutcome
    {
        JuceMutationResult closed = JuceMutationResult::internalFailure;
        std::exception_ptr failure;
    };
    static Task<ProjectClipLoadOutcome> withinProjectClipLoad(std::function<Task<>()> work);
    static Task<> beginGraphMutationBatch();
    static Task<> endGraphMutationBatch();

    // Transport and loop.
    static Task<bool> play();
    static Task<> pause();
    static Task<> seekTransport(double timeSeconds);
    static Task<> setTransportSeconds(double timeSeconds);
    static Task<double> getTransportSeconds();
    // The same query, with none when it failed instead of the default.
    static Task<std::optional<double>> queryTransportSeconds();
    static Task<> setLoopRegion(bool enabled, double startSeconds, double endSeconds);
    static Task<> setAutomationTransport(double timeSeconds);
    static Task<bool> preparePlaybackGraph(const std::string& reason);

    // Metronome.
    static Task<> setMetronomeEnabled(bool enabled);
    static Task<> setMetronomeVolume(double volume);
    static Task<> setMetronomeBpm(double bpm);
    static Task<> setMetronomeTimeSignature(int64_t numerator, int64_t denominator);
    static Task<> setMetronomeTransportMs(double ms);

    // Master and monitoring.
    static Task<> setMasterGain(double gain);
    static Task<> setMasterPan(double pan);
    static Task<> setRowMonitorTarget(int64_t rowIndex, const std::string& inputDeviceName, int64_t channelStart,
                                      int64_t channelCount);
    static Task<> setLiveInputMonitoringEnabled(bool enabled);

    // Meters.
    static Task<> setRowMetersEnabled(bool enabled);
    static Task<> setMasterMeterEnabled(bool enabled);
    // Packed frames of five; every failure reaches the caller.
    static Task<std::vector<double>> getAllMeterValues();
    static Task<std::vector<double>> getRowMeterValues(int64_t rowIndex);

    // Insert effect chains: rows (or the chain of the group a row leads) and master.
    static Task<bool> insertTrackEffect(int64_t rowIndex, const std::string& path, bool forceIndividualRow = false);
    static Task<> removeTrackEffect(int64_t rowIndex, int64_t effectIndex, bool forceIndividualRow = false);
    static Task<> reorderTrackEffects(int64_t rowIndex, int64_t from, int64_t to, bool forceIndividualRow = false);
    // A number, a bool (switches) or a text (choices, presets), as the parameter takes it.
    static Task<> setTrackEffect(int64_t rowIndex, int64_t effectIndex, const std::string& parameterId,
                                 const EncodableValue& value, bool forceIndividualRow = false);
    static Task<> bypassRowEffect(int64_t rowIndex, int64_t effectIndex, bool bypass, bool forceIndividualRow = false);
    static Task<bool> getRowEffectBypassState(int64_t rowIndex, int64_t effectIndex, bool forceIndividualRow = false);
    static Task<std::vector<std::string>> getTrackEffectsForRow(int64_t rowIndex, bool forceIndividualRow = false);
    static Task<std::vector<std::string>> getTrackEffectIdsForRow(int64_t rowIndex, bool modelIdentity = false,
                                                                  bool forceIndividualRow = false);
    static Task<std::vector<std::string>> getTrackEffectInstanceIdsForRow(int64_t rowIndex,
                                                                          bool forceIndividualRow = false);
    static Task<std::vector<EncodableMap>> getTrackPluginParameters(int64_t rowIndex, int64_t effectIndex,
                                                                    bool forceIndividualRow = false);
    // Trimmed of white space at both ends.
    static Task<std::string> getTrackEffectState(int64_t rowIndex, int64_t effectIndex, bool forceIndividualRow = false);
    static Task<bool> setTrackEffectState(int64_t rowIndex, int64_t effectIndex, const std::string& stateBase64,
                                          bool forceIndividualRow = false);
    static Task<bool> insertMasterEffect(const std::string& path);
    static Task<> removeMasterEffect(int64_t effectIndex);
    static Task<> reorderMasterEffects(int64_t from, int64_t to);
    static Task<> setMasterEffect(int64_t effectIndex, const std::string& parameterId, const EncodableValue& value);
    static Task<> bypassMasterEffect(int64_t effectIndex, bool bypass);
    static Task<bool> getMasterEffectBypassState(int64_t effectIndex);
    static Task<std::vector<std::string>> getMasterEffects();
    static Task<std::vector<std::string>> getMasterEffectIds(bool modelIdentity = false);
    static Task<std::vector<std::string>> getMasterEffectInstanceIds();
    static Task<std::vector<EncodableMap>> getMasterPluginParameters(int64_t effectIndex);
    static Task<std::string> getMasterEffectState(int64_t effectIndex);
    static Task<bool> setMasterEffectState(int64_t effectIndex, const std::string& stateBase64);

    // The hosted instrument of a MIDI clip; its state passes untrimmed, its
    // parameter values are clamped to 0..1.
    static Task<std::string> getMidiClipPluginState(int64_t clipId);
    static Task<bool> setMidiClipPluginState(int64_t clipId, const std::string& stateBase64);
    static Task<> setMidiClipPluginParameter(int64_t clipId, const std::string& parameterId, double value);

    // Effect parameter automation curves.
    static Task<> setTrackEffectAutomationPoints(int64_t rowIndex, int64_t effectIndex, const std::string& parameterId,
                                                 double min, double max, const EncodableList& points);
    static Task<> clearTrackEffectAutomationForRow(int64_t rowIndex);
    static Task<> setMasterEffectAutomationPoints(int64_t effectIndex, const std::string& parameterId, double min,
                                                  double max, const EncodableList& points);
    static Task<> clearMasterEffectAutomation();
    static Task<> setMidiClipPluginAutomationPoints(int64_t clipId, const std::string& parameterId,
                                                    const EncodableList& points);
    static Task<> clearMidiClipPluginAutomation(int64_t clipId);

    // Effect visual frames; the compressor meters default to five zeros.
    static Task<std::vector<double>> getRowDynamicSoftenerFrame(int64_t rowIndex, int64_t effectIndex);
    static Task<std::vector<double>> getMasterDynamicSoftenerFrame(int64_t effectIndex);
    static Task<std::vector<double>> getRowTransientShaperVisual(int64_t rowIndex, int64_t effectIndex);
    static Task<std::vector<double>> getMasterTransientShaperVisual(int64_t effectIndex);
    static Task<std::vector<double>> getRowShaperPreview(int64_t rowIndex, int64_t effectIndex);
    static Task<std::vector<double>> getMasterShaperPreview(int64_t effectIndex);
    static Task<std::vector<double>> getRowStereoScope(int64_t rowIndex, int64_t effectIndex, int64_t pointCount);
    static Task<std::vector<double>> getMasterStereoScope(int64_t effectIndex, int64_t pointCount);
    static Task<std::vector<double>> getRowEqWaveform(int64_t rowIndex, int64_t effectIndex, int64_t sampleCount);
    static Task<std::vector<double>> getMasterEqWaveform(int64_t effectIndex, int64_t sampleCount);
    static Task<std::vector<double>> getRowCompressorMeter(int64_t rowIndex, int64_t effectIndex);
    static Task<std::vector<double>> getMasterCompressorMeter(int64_t effectIndex);
    static Task<std::vector<double>> getRecentMasterStereoWaveform();
    // The frames the live visuals poll at display pace, each read's call
    // encoded once and sent again while its ids stay the same: onFrame gets
    // the outcome once, in the turn the reply arrives in (the Task forms
    // above settle there too).
    using FrameAnswer = std::function<void(async::Outcome<std::vector<double>>)>;
    static void readRowDynamicSoftenerFrame(int64_t rowIndex, int64_t effectIndex, FrameAnswer onFrame);
    static void readMasterDynamicSoftenerFrame(int64_t effectIndex, FrameAnswer onFrame);
    static void readRowTransientShaperVisual(int64_t rowIndex, int64_t effectIndex, FrameAnswer onFrame);
    static void readMasterTransientShaperVisual(int64_t effectIndex, FrameAnswer onFrame);
    static void readRowShaperPreview(int64_t rowIndex, int64_t effectIndex, FrameAnswer onFrame);
    static void readMasterShaperPreview(int64_t effectIndex, FrameAnswer onFrame);


    // Automation curves.
    static Task<> setRowGainAutomationPoints(int64_t rowIndex, const EncodableList& points);
    static Task<> setRowPanAutomationPoints(int64_t rowIndex, const EncodableList& points);
    static Task<> setMasterGainAutomationPoints(const EncodableList& points);
    static Task<> setMasterPanAutomationPoints(const EncodableList& points);
    static Task<> setTrackAutomationPoints(int64_t rowIndex, const EncodableList& points);

    // Offline renders. A mix export lasts as long as its render and answers
    // the written path, or the empty text when nothing was written.
    static Task<std::string> exportMix(const ExportMixRequest& request);
    // A mix export asked for without preserveRealtimePlayback is in flight:
    // the engine renders no live audio until it answers.
    static bool isLiveOutputHeldByRender() noexcept;
    // 0..1; polled while an export is in flight.
    static Task<double> getExportProgress();
    // The reply as it comes: a text, or none.
    static Task<std::optional<std::string>> renderPitchLabAudio(const PitchLabRenderArguments& arguments);
    // The engine has no handler for it: answers the empty text.
    static Task<std::string> renderEnhancedAudioCache(const std::string& inputPath, const std::string& outputPath,
                                                      const EncodableMap& options);

    // Audio devices.
    static Task<std::vector<std::string>> getInputDevices();
    static Task<std::vector<AudioInputDeviceInfo>> getInputDeviceInfos();
    static Task<std::vector<std::string>> getOutputDevices();
    static Task<bool> selectInputDevice(const std::string& name);
    static Task<bool> selectOutputDevice(const std::string& name);
    static Task<std::string> getCurrentDeviceName();
    static Task<std::string> getCurrentOutputDeviceName();
    static Task<bool> configureAudioDevice(int64_t sampleRate, int64_t bufferSize, int64_t desiredInputChannels,
                                           const std::string& reason);
    static Task<int64_t> getNumInputChannels();
    // "phone_call", "app_call", "other_audio" or "none"; never fails.
    static Task<std::string> currentAudioHoldReason();
    // Every failure reaches the caller.
    static Task<bool> isWindowsMicrophoneAccessAllowed();

    // Recording (tramelo_engine_recording.cpp). A prepared session opens the
    // input and the take's writer ahead of Record; activating it starts the
    // take, releasing it gives it up. Every reply the client refuses has its
    // token released before the operation answers.
    static Task<bool> prepareRecordingInputs(int64_t desiredInputChannels, const std::string& reason);
    // Fails with the platform error "writer_prepare_failed" when the engine
    // could not create the take file.
    static Task<std::optional<PreparedRecordingSession>> prepareRecordingSession(const std::string& path,
                                                                                 int64_t generation,
                                                                                 int64_t channelStart,
                                                                                 int64_t channelCount);
    static Task<> releasePreparedRecording(const std::string& token);
    static Task<PreparedRecordingStartResult> activatePreparedRecording(const PreparedRecordingSession& session,
                                                                        const std::string& takeId,
                                                                        PreparedRecordingTransport transport,
                                                                        double positionSeconds);
    static Task<bool> startRecording(const std::string& path, int64_t channelStart, int64_t channelCount);
    static Task<RecordingCaptureResult> stopRecording();
    static Task<double> getRecordingPeak();
    static Task<bool> hasRetainedRecordingInput();
    static Task<bool> isNonBluetoothRecordingRoute();
    // Only the route implementation this platform lacks records this way:
    // completes at once, without a call.
    static Task<> abortRecordingV2(bool cancelOnly = false, bool restorePlayback = true);

    // Plug-in scanning, crash quarantine and the plug-ins' own editor windows.
    // A scan answers one normalised record per plug-in (see
    // normalizeScannedPlugin), in the engine's order.
    struct PluginScanReply
    {
        std::vector<embedding::EncodableMap> plugins;
        // The engine answered with its list: an empty one then means it found
        // nothing, not that the scan failed.
        bool answered = false;
    };
    static Task<PluginScanReply> scanPlugins(const std::vector<std::string>& searchPaths);
    static Task<PluginScanReply> rescanPlugins(const std::vector<std::string>& searchPaths);
    static Task<> cancelPluginScan();
    // A blank id sends nothing: false, and nothing to clear.
    static Task<bool> isPluginQuarantined(const std::string& pluginId);
    static Task<> clearPluginQuarantine(const std::string& pluginId);
    static Task<bool> openTrackPluginEditor(int64_t rowIndex, int64_t effectIndex);
    static Task<bool> openMasterPluginEditor(int64_t effectIndex);
    static Task<bool> openMidiClipPluginEditor(int64_t clipId);
    static Task<bool> openLiveMidiInstrumentRowEditor(int64_t rowId);
    // Every failure reaches the caller (the recording path closes the windows
    // before it captures and must know when that did not happen).
    static Task<> closeHostedPluginEditors();
    // Editors are always windows of their own here: always sends false.
    static Task<> setHostedPluginWindowsDetached();
    // The "pluginScanProgress" events of the engine's event stream; each call
    // is a new view, and cancelling it leaves the stream open.
    static async::Subscription pluginScanProgressEvents(std::function<void(const EngineEvent&)> onEvent);
    // An engine scan record as the plug-in pickers use it: "id" (else the
    // path, else the name; none when all are blank), "name" (else the id),
    // then "format", "manufacturer", "category" when not blank and
    // "isInstrument", "quarantined" when the engine sent flags. None when a
    // key is not a text.
    static std::optional<embedding::EncodableMap> normalizeScannedPlugin(const embedding::EncodableMap& record);

    // Audio analysis (tramelo_engine_analysis.cpp). The two analyses never
    // fail: an error gives an empty map. The decodes pass every failure on.
    static Task<std::map<std::string, double>> analyzeAudioStereo16k(const std::string& path);
    static Task<std::vector<float>> decodeAudioMono16k(const std::string& path);
    // At most maxSamples (when above 0) from 16 kHz position startSample on:
    // the engine stops decoding there, and the reply is cut to it too.
    static Task<std::vector<float>> decodeAudioMono16kForAnalysis(const std::string& path, int64_t maxSamples,
                                                                  int64_t startSample = 0);
    static Task<EncodableMap> analyzeAudioForPrompt(const std::string& path, std::optional<double> trimStartMs = {},
                                                    std::optional<double> trimEndMs = {});

    // Playback start-up and the route. This platform takes the legacy route;
    // the V2 operations answer from the client alone, without a call.
    static Task<bool> initialiseForImplementation(BluetoothImplementationV2 implementation);
    static Task<AudioPlaybackStartupResultV2> initialisePlaybackV2();
    static Task<bool> preparePlaybackRoute(const std::string& reason);
    // Is the route still the one a V2 start-up or transition verified?
    static Task<bool> validatePlaybackV2();
    static Task<AudioRouteSnapshotV2> getAudioRouteSnapshotV2();
    static Task<AudioRouteInfo> getAudioRouteInfo();
    static Task<bool> resumeDeferredPlaybackV2();
    static Task<AudioRouteTransitionResultV2> setAudioRouteIntentV2(AudioRouteIntentV2 intent, int64_t generation,
                                                                    std::optional<int64_t> monitoringTargetRow,
                                                                    AudioRouteIntentOperationV2 operation,
                                                                    std::optional<int64_t> recordingChannelCount,
                                                                    std::optional<int64_t> recordingChannelStart);
    static Task<AudioRouteTransitionResultV2> applyAudioRouteConfigurationV2(int64_t generation,
                                                                             const std::optional<std::string>& outputId);
    // Unless the transition failed, its snapshot becomes the verified route.
    static void acceptVerifiedAudioRouteTransitionV2(const AudioRouteTransitionResultV2& result);
    static Task<> stopAudioRouteMonitoringV2();

    // The route the last V2 start-up or accepted transition verified, if any.
    static std::shared_ptr<const AudioRouteSnapshotV2> cachedRouteSnapshot();
    // What the editor reads after a failed start-up; cleared by initialise.
    static std::shared_ptr<const AudioPlaybackStartupResultV2> lastPlaybackStartupResult();

private:
    static AudioPlaybackStartupResultV2 unavailablePlaybackStartupV2(const std::string& code = "actual_state_unavailable");
    static AudioRouteTransitionResultV2 unavailableRouteTransitionV2(int64_t generation,
                                                                     const std::string& code = "actual_state_unavailable");
    static AudioRouteSnapshotV2 unavailableRouteSnapshotV2(const std::string& reason);
};

} // namespace tramelo
