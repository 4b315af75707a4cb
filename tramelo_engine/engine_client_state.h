#pragma once

#include "embedding/async/broadcast_stream.h"
#include "embedding/async/task.h"
#include "embedding/binary_messenger.h"
#include "embedding/event_channel_listener.h"
#include "tramelo_engine/engine_event.h"

#include <cstdint>
#include <memory>

namespace tramelo
{

struct AudioRouteSnapshotV2;
struct AudioPlaybackStartupResultV2;

// The process-wide state of TrameloEngine. Message thread only.
struct EngineClientState
{
    embedding::BinaryMessenger messenger;

    // Declared before the listener, so the listener goes first.
    std::unique_ptr<async::BroadcastStream<EngineEvent>> events;
    std::unique_ptr<embedding::EventChannelListener> eventListener;

    // The engine answered a start and no shutdown began since: only then
    // does an empty reply mean an empty engine.
    bool engineRunning = false;
    async::Task<> shutdownInFlight;
    uint64_t shutdownSerial = 0;

    // The shutdown still running, or nullptr. Starting the engine again waits
    // for it first; its failure is the starter's.
    const async::Task<>* runningShutdown() const noexcept
    {
        return shutdownInFlight.isValid() && ! shutdownInFlight.isDone() ? &shutdownInFlight : nullptr;
    }

    // Mix exports in flight that hold the engine's live output off, counted
    // per attachment: a render of an earlier attachment never counts here.
    std::shared_ptr<int> liveOutputHoldingRenders = std::make_shared<int>(0);

    std::shared_ptr<const AudioRouteSnapshotV2> cachedRouteSnapshot;
    std::shared_ptr<const AudioPlaybackStartupResultV2> lastPlaybackStartupResult;
};

EngineClientState& engineClientState();

} // namespace tramelo
