#include "engine_plugin/bridge/tramelo_engine_plugin.h"

#include "embedding/event_channel.h"
#include "embedding/method_channel.h"
#include "embedding/stream_handler_functions.h"
#include "engine_plugin/bridge/engine_assets_root.h"
#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/bridge/engine_juce_logger.h"
#include "engine_plugin/bridge/method_call_dispatch.h"
#include "engine_plugin/bridge/engine_readiness_source.h"
#include "engine_plugin/bridge/recording_task_dispatcher.h"
#include "engine_plugin/bridge/recording_worker.h"
#include "engine_plugin/engine/juce_engine.h"

#include <string>

namespace tramelo_engine
{

using namespace tramelo::embedding;

namespace
{
EncodableValue unavailableStateReply()
{
    EncodableMap failure;
    failure[EncodableValue("success")] = EncodableValue(false);
    failure[EncodableValue("diagnosticCode")] = EncodableValue("actual_state_unavailable");
    return EncodableValue(std::move(failure));
}

std::unique_ptr<StreamHandler> makeSilentStreamHandler()
{
    // The logs channel accepts a listener and never sends: its sink is
    // released as soon as listen returns.
    return std::make_unique<StreamHandlerFunctions>(
        [](const EncodableValue&, std::unique_ptr<EventSink>) -> std::optional<StreamHandlerError> { return std::nullopt; },
        [](const EncodableValue&) -> std::optional<StreamHandlerError> { return std::nullopt; });
}

// How long a cancelled export or stress test is waited for; a plug-in stuck
// in its process call must not hold the application's exit for ever.
constexpr int renderStopWaitMs = 10000;

// Asks the pool's running job to stop and waits a bounded time for it; its
// queued jobs are dropped unrun.
void stopRenderJobs(juce::ThreadPool& pool, const std::string& what)
{
    if (pool.getNumJobs() == 0)
        return;
    engineDebugLog(("Shutdown cancelled the running " + what).c_str());
    if (! pool.removeAllJobs(true, renderStopWaitMs))
        engineDebugLog(("Shutdown: the " + what + " did not stop within " + std::to_string(renderStopWaitMs)
                        + " ms; its thread is stopped by force")
                           .c_str());
}
} // namespace

void TrameloEnginePlugin::registerWithRegistrar(PluginRegistrar& registrar)
{
    registerWithRegistrar(registrar, juceEngineReadinessSource());
}

void TrameloEnginePlugin::registerWithRegistrar(PluginRegistrar& registrar, EngineReadinessSource& readiness)
{
    const BinaryMessenger& messenger = registrar.messenger();
    MethodChannel methodChannel(messenger, methodChannelName);

    auto plugin = std::make_unique<TrameloEnginePlugin>(readiness);
    TrameloEnginePlugin* const self = plugin.get();

    EventChannel(messenger, eventsChannelName)
        .setStreamHandler(std::make_unique<StreamHandlerFunctions>(
            [self](const EncodableValue&, std::unique_ptr<EventSink> sink) -> std::optional<StreamHandlerError> {
                self->listenForEvents(std::move(sink));
                return std::nullopt;
            },
            [self](const EncodableValue&) -> std::optional<StreamHandlerError> {
                self->cancelEvents();
                return std::nullopt;
            }));
    EventChannel(messenger, logsChannelName).setStreamHandler(makeSilentStreamHandler());

    methodChannel.setMethodCallHandler([self](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        self->handleMethodCall(call, std::move(result));
    });

    registrar.addPlugin(std::move(plugin));
}

TrameloEnginePlugin::TrameloEnginePlugin(EngineReadinessSource& readiness)
    : juceInitialiser(std::make_unique<juce::ScopedJuceInitialiser_GUI>()),
      assetJobPool(std::make_unique<juce::ThreadPool>(1)),
      exportJobPool(std::make_unique<juce::ThreadPool>(1)),
      stressTestPool(std::make_unique<juce::ThreadPool>(1)),
      engineEpoch(std::make_shared<std::atomic<std::int64_t>>(0)),
      recordingWorker(std::make_unique<RecordingWorker>()),
      readinessSource(readiness)
{
    setEngineAssetsRoot(defaultEngineAssetsFolder().getFullPathName());
    forwardJuceLoggerToEngineDebugLog();

    // First use of the engine singleton: it is built after the asset folder
    // is published. The state it has now is not an event.
    JuceEngine::getInstance();
    lastReadinessGeneration = readinessSource.readinessGeneration();

    dispatcher = std::make_unique<RecordingTaskDispatcher>(*recordingWorker, [this] { sendRecordingReadinessChanged(); });
    readinessSource.setReadinessChangedCallback([poster = dispatcher->makePoster()] { poster(true); });
    // A change between the read above and the callback's start asked nobody.
    dispatcher->post(true);
}

TrameloEnginePlugin::~TrameloEnginePlugin()
{
    engineEpoch->store(-1);
    assetJobPool->removeAllJobs(true, -1);
    assetJobPool.reset();
    stopRenderJobs(*exportJobPool, "export");
    exportJobPool.reset();
    stopRenderJobs(*stressTestPool, "stress test");
    stressTestPool.reset();

    readinessSource.setReadinessChangedCallback({});
    // A running recording job completes and leaves its task; the dispatcher
    // then goes (its queued messages find no token) and the worker drops the
    // tasks unrun, whose results answer "unanswered" themselves.
    recordingWorker->removeAllJobs(true, -1);
    dispatcher.reset();
    recordingWorker.reset();

    JuceEngine::getInstance().shutdownEngine();

    eventSink.reset();
    engineEpoch.reset();
    juceInitialiser.reset();
}

void TrameloEnginePlugin::handleMethodCall(const MethodCall& call, std::unique_ptr<MethodResult> result)
{
    dispatchMethodCall(*this, call, std::move(result));
}

void TrameloEnginePlugin::sendRecordingReadinessChanged()
{
    const std::int64_t generation = readinessSource.readinessGeneration();
    if (generation == lastReadinessGeneration)
        return;
    lastReadinessGeneration = generation;
    if (eventSink == nullptr)
        return;

    EncodableMap event;
    event[EncodableValue("event")] = EncodableValue(readinessEventName);
    event[EncodableValue("generation")] = EncodableValue(static_cast<std::int64_t>(generation));
    eventSink->success(EncodableValue(std::move(event)));
}

void TrameloEnginePlugin::runOnRecordingWorker(std::unique_ptr<MethodResult> result, RecordingWork work,
                                               RecordingCompletion completion)
{
    std::shared_ptr<MethodResult> shared(std::move(result));
    auto poster = dispatcher->makePoster();
    RecordingWorker* worker = recordingWorker.get();
    worker->addJob([worker, shared, work = std::move(work), completion = std::move(completion), poster] {
        EncodableValue value;
        try
        {
            value = work();
        }
        catch (...)
        {
            value = unavailableStateReply();
        }
        worker->appendTask([shared, value = std::move(value), completion]() mutable {
            // The task runs inside a posted message: nothing may escape it.
            try
            {
                if (completion)
                    completion(value);
            }
            catch (...)
            {
                value = unavailableStateReply();
            }
            shared->success(value);
        });
        poster(false);
    });
}

void TrameloEnginePlugin::listenForEvents(std::unique_ptr<EventSink> sink)
{
    // The new sink is in place before the old one is released.
    std::swap(eventSink, sink);
}

void TrameloEnginePlugin::cancelEvents()
{
    auto previous = std::move(eventSink);
}

void TrameloEnginePlugin::advanceEngineEpochAndDrainAssetJobs()
{
    engineEpoch->fetch_add(1);
    // Queued jobs are dropped unrun: their results answer "unanswered"; the
    // running job is waited for. It is asked to stop as well: its answer is
    // cancelled anyway, and a long instrument render would otherwise hold
    // this thread until its last note.
    assetJobPool->removeAllJobs(true, -1);
    // Renders were asked of the session that ends and are answered cancelled:
    // the queued ones would render the next session over their paths, and the
    // running one stops without putting its file in place. It is not waited
    // for, as it may need this thread for its own steps.
    exportJobPool->removeAllJobs(true, 0);
}

} // namespace tramelo_engine
