#pragma once

#include "embedding/common/channel_names.h"
#include "embedding/event_sink.h"
#include "embedding/method_call.h"
#include "embedding/method_result.h"
#include "embedding/plugin.h"
#include "embedding/plugin_registrar.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo_engine
{

class EngineReadinessSource;
class RecordingTaskDispatcher;
class RecordingWorker;

// The native end of the engine channel: owns the worker pools of the
// asynchronous methods, the shared engine epoch, the task dispatcher and the
// events sink; shuts the engine down when it goes.
class TrameloEnginePlugin : public tramelo::embedding::Plugin
{
public:
    using EngineEpoch = std::shared_ptr<std::atomic<std::int64_t>>;

    static constexpr const char* methodChannelName = tramelo::channel_names::engineMethods;
    static constexpr const char* eventsChannelName = tramelo::channel_names::engineEvents;
    static constexpr const char* logsChannelName = "tramelo_engine/logs";
    static constexpr const char* readinessEventName = "recordingReadinessChanged";

    // Opens the three channels on the registrar's messenger and hands the
    // plug-in to the registrar. A construction failure propagates before any
    // handler is installed.
    static void registerWithRegistrar(tramelo::embedding::PluginRegistrar& registrar);
    static void registerWithRegistrar(tramelo::embedding::PluginRegistrar& registrar, EngineReadinessSource& readiness);

    explicit TrameloEnginePlugin(EngineReadinessSource& readiness);
    ~TrameloEnginePlugin() override;

    TrameloEnginePlugin(const TrameloEnginePlugin&) = delete;
    TrameloEnginePlugin& operator=(const TrameloEnginePlugin&) = delete;

    void handleMethodCall(const tramelo::embedding::MethodCall& call,
                          std::unique_ptr<tramelo::embedding::MethodResult> result);

    // Sends "recordingReadinessChanged" when the engine's generation moved
    // since the last test; without a listener the change still counts as seen.
    void sendRecordingReadinessChanged();

    // The events channel keeps at most one listener, the latest.
    void listenForEvents(std::unique_ptr<tramelo::embedding::EventSink> sink);
    void cancelEvents();

    // "shutdown": stale every asset job, drop the queued ones and wait for the
    // running one; drop the queued renders and ask the running one to stop.
    void advanceEngineEpochAndDrainAssetJobs();

    juce::ThreadPool& getAssetJobPool() noexcept { return *assetJobPool; }
    // Offline exports and renders, one at a time: a second waits its turn.
    juce::ThreadPool& getExportJobPool() noexcept { return *exportJobPool; }
    // The stress test renders for up to minutes: a thread of its own keeps
    // the asset jobs flowing meanwhile.
    juce::ThreadPool& getStressTestPool() noexcept { return *stressTestPool; }
    const EngineEpoch& getEngineEpoch() const noexcept { return engineEpoch; }
    RecordingWorker& getRecordingWorker() noexcept { return *recordingWorker; }

    // Runs the work on the recording worker and answers the result later on
    // the message thread, exactly once, with the work's value after the
    // completion (if any) has run on it. A work that throws answers
    // {"success": false, "diagnosticCode": "actual_state_unavailable"}.
    using RecordingWork = std::function<tramelo::embedding::EncodableValue()>;
    using RecordingCompletion = std::function<void(tramelo::embedding::EncodableValue&)>;
    void runOnRecordingWorker(std::unique_ptr<tramelo::embedding::MethodResult> result, RecordingWork work,
                              RecordingCompletion completion);

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceInitialiser;
    std::unique_ptr<juce::ThreadPool> assetJobPool;
    std::unique_ptr<juce::ThreadPool> exportJobPool;
    std::unique_ptr<juce::ThreadPool> stressTestPool;
    EngineEpoch engineEpoch;
    std::unique_ptr<RecordingWorker> recordingWorker;
    std::unique_ptr<RecordingTaskDispatcher> dispatcher;
    EngineReadinessSource& readinessSource;
    std::int64_t lastReadinessGeneration = 0;
    std::unique_ptr<tramelo::embedding::EventSink> eventSink;
};

} // namespace tramelo_engine
