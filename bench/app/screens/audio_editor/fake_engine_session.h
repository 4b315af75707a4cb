#pragma once

// The setting of the editor's periodic-work benchmarks: JUCE up, a fake
// scheduler installed, and the engine client attached to a scripted engine
// behind the real channel. Declared before what uses the engine, it outlives
// it; going, it detaches the client and puts the earlier scheduler back.

#include "embedding/async/fake_scheduler.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "tramelo_engine/tramelo_engine.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::bench
{

class FakeEngineSession
{
public:
    using Handler = std::function<void(const embedding::MethodCall& call, std::unique_ptr<embedding::MethodResult> result)>;

    FakeEngineSession() : previous(async::Scheduler::install(&scheduler))
    {
        link.emplace();
        TrameloEngine::attach(link->application());
    }

    ~FakeEngineSession()
    {
        TrameloEngine::attach({});
        link.reset();
        async::Scheduler::install(previous);
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }

    FakeEngineSession(const FakeEngineSession&) = delete;
    FakeEngineSession& operator=(const FakeEngineSession&) = delete;

    // What the scripted engine answers to each call.
    void handleEngineCalls(Handler handler)
    {
        embedding::MethodChannel(link->platform(), "tramelo_engine").setMethodCallHandler(std::move(handler));
    }

private:
    juce::ScopedJuceInitialiser_GUI juce;

public:
    async::FakeScheduler scheduler;

private:
    async::Scheduler* previous;
    std::optional<embedding::MessengerLink> link;
};

} // namespace tramelo::bench
