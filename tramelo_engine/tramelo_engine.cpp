/*
 * Connects the client to the engine and runs its lifecycle, event stream and a few plain queries
 * over one process-wide state. attach must come first, since it stores the messenger that events
 * listens on. initialise waits for a running shutdown, and shutdowns share the call in flight.
 * shutdownSerial ties these together: work that waited compares the number it noted with the
 * current one before it touches the state.
 */
#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"
#include "tramelo_engine/engine_client_state.h"
#include "tramelo_engine/engine_platform_error.h"
#include "tramelo_engine/reply_conversions.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>

namespace tramelo
{

using async::Task;
using embedding::EncodableMap;

EngineClientState& engineClientState()
{
    // Never freed: the client's state lives as long as the process.
    static auto* state = new EngineClientState();
    return *state;
}

void TrameloEngine::attach(const embedding::BinaryMessenger& applicationMessenger)
{
    auto& state = engineClientState();
    // The listener goes before the stream, because its callbacks hold a plain pointer to that
    // stream. References handed out by events() end here as well.
    state.eventListener.reset();
    state.events.reset();
    state.shutdownInFlight = {};
    state.engineRunning = false;
    // Makes a start or shutdown still pending from before see a changed number, so it leaves the
    // new state alone.
    ++state.shutdownSerial;
    state.cachedRouteSnapshot.reset();
    state.lastPlaybackStartupResult.reset();
    // A new counter rather than a zero written into the old one: whoever still holds the old
    // pointer cannot change the new count.
    state.liveOutputHoldingRenders = std::make_shared<int>(0);
    state.messenger = applicationMessenger;
}

async::BroadcastStream<EngineEvent>& TrameloEngine::events()
{
    auto& state = engineClientState();
    if (state.events != nullptr)
        return *state.events;

    state.events = std::make_unique<async::BroadcastStream<EngineEvent>>();
    state.eventListener = std::make_unique<embedding::EventChannelListener>(state.messenger, EngineChannel::eventChannelName);

    auto* stream = state.events.get();
    embedding::EventChannelListener::Callbacks callbacks;
    // An event that is no map, or has a key that is not a text, still reaches the listeners, as an
    // element with its error set. An empty map passes as a normal event.
    callbacks.onEvent = [stream](const EncodableValue& event) {
        EngineEvent element;
        if (const auto* map = event.getIf<EncodableMap>();
            map != nullptr && std::all_of(map->begin(), map->end(), [](const auto& item) { return item.first.template is<std::string>(); }))
            element.values = *map;
        else
            element.error = "engine event is not a map: " + reply::textForm(event);
        stream->add(std::move(element));
    };
    callbacks.onError = [stream](const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) {
        stream->add(EngineEvent { {}, std::string(EnginePlatformError(code, message, details).what()) });
    };
    // Listening starts last, once the stream and both callbacks are in place.
    state.eventListener->listen({}, std::move(callbacks));
    return *stream;
}

Task<bool> TrameloEngine::initialise()
{
    auto& state = engineClientState();
    state.lastPlaybackStartupResult.reset();

    // A running shutdown finishes before the engine starts again; its
    // failure is the caller's.
    if (const auto* running = state.runningShutdown())
        co_await Task<>(*running);

    // A shutdown sent while the start is answered stops the engine after it.
    const auto serialAtStart = engineClientState().shutdownSerial;
    // Any reply counts as a successful start; its content is not read.
    const bool started = co_await callEngine<bool>(callWithoutArguments("initialise", ErrorPolicy::C),
                                                   [](const EncodableValue&) { return true; }, false);
    auto& after = engineClientState();
    // If the serial was 4 at the start and a shutdown made it 5 meanwhile, engineRunning stays
    // false, even though the caller may still be told true.
    if (after.shutdownSerial == serialAtStart)
        after.engineRunning = started;
    co_return started;
}

bool TrameloEngine::isEngineRunning() noexcept
{
    return engineClientState().engineRunning;
}

namespace
{
async::Task<> runShutdown()
{
    // The failure is held back so that the route is cleared on both paths, then rethrown to
    // whoever awaits the shutdown.
    std::exception_ptr passedOn;
    try
    {
        co_await callEngine(callWithoutArguments("shutdown", ErrorPolicy::C));
    }
    catch (...)
    {
        passedOn = std::current_exception();
    }
    // A failed shutdown still leaves no verified route behind.
    engineClientState().cachedRouteSnapshot.reset();
    if (passedOn != nullptr)
        std::rethrow_exception(passedOn);
}
} // namespace

Task<> TrameloEngine::shutdown()
{
    auto& state = engineClientState();
    // Cleared before the engine answers, so isEngineRunning is false from the request on, even if
    // the shutdown fails.
    state.engineRunning = false;
    if (const auto* running = state.runningShutdown())
        return *running;

    auto running = runShutdown();
    const auto serial = ++state.shutdownSerial;
    // Stored before onComplete is registered: were the callback to run at once, storing afterwards
    // would bring back a finished shutdown.
    state.shutdownInFlight = running;
    // Only the shutdown still remembered is forgotten: a later one stays.
    running.onComplete([serial](const async::Outcome<void>&) {
        auto& current = engineClientState();
        if (current.shutdownSerial == serial)
            current.shutdownInFlight = {};
    });
    return running;
}

Task<JuceEngineCapabilities> TrameloEngine::getEngineCapabilities()
{
    // callEngine gets both the reader for a reply and the defaults to fall back on.
    return callEngine<JuceEngineCapabilities>(callWithoutArguments("getEngineCapabilities", ErrorPolicy::B),
                                              &JuceEngineCapabilities::fromReply, JuceEngineCapabilities::defaults());
}

Task<JuceEngineDiagnostics> TrameloEngine::getEngineDiagnostics()
{
    return callEngine<JuceEngineDiagnostics>(callWithoutArguments("getEngineDiagnostics", ErrorPolicy::C),
                                             &JuceEngineDiagnostics::fromReply, JuceEngineDiagnostics::defaults());
}

Task<> TrameloEngine::resetRealtimePerformanceStats()
{
    return callEngine(callWithoutArguments("resetRealtimePerformanceStats", ErrorPolicy::C));
}

Task<double> TrameloEngine::getHostSampleRate()
{
    // Has to stay constexpr, since the lambda below reads it without capturing it.
    constexpr double fallbackRate = 44100.0;
    return callEngine<double>(callWithoutArguments("getHostSampleRate", ErrorPolicy::A), [](const EncodableValue& value) {
        // A rate of 1 kHz or less is no usable rate; NaN passes through as the engine sent it.
        const double rate = reply::realReply(value, fallbackRate);
        // A null reply has already become 44100 here. A reply of 1000 gives 44100 too, while 48000
        // is kept.
        return rate <= 1000.0 ? fallbackRate : rate;
    }, fallbackRate);
}

} // namespace tramelo
