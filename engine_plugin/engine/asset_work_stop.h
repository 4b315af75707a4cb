#pragma once

#include "embedding/async/cancellation_source.h"

#include <juce_core/juce_core.h>

namespace tramelo_engine
{

// Asset work (clip decodes, audio analyses) runs as a pool job, which a
// shutdown or an engine restart asks to stop and then waits for on the
// message thread. Its long steps look here between reads; outside a pool job
// nothing ever asks.
bool assetWorkAskedToStop() noexcept;

// A cancellation that fires as soon as the pool job running on this thread is
// asked to stop (on the asking thread), for a wait that would not look in
// between: a child program it ends at once. Never fires outside a pool job.
class AssetWorkStop final : private juce::Thread::Listener
{
public:
    AssetWorkStop();
    ~AssetWorkStop() override;

    AssetWorkStop(const AssetWorkStop&) = delete;
    AssetWorkStop& operator=(const AssetWorkStop&) = delete;

    tramelo::async::CancellationToken token() const { return source.token(); }

private:
    void exitSignalSent() override { source.cancel(); }

    juce::ThreadPoolJob* const job;
    tramelo::async::CancellationSource source;
};

} // namespace tramelo_engine
