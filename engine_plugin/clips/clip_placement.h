#pragma once

#include "engine_plugin/engine/published_snapshot.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace tramelo_engine
{

// Where a clip plays: its start and length on the timeline and the offset
// into its source, in seconds.
struct ClipPlacement
{
    double startSeconds = 0.0;
    double lengthSeconds = 0.0;
    double inFileOffsetSeconds = 0.0;

    // Where a time in the clip's source lies on the timeline, the clip
    // playing its source at tempoRatio times real time. A note's first
    // sample is the first one at or after it, by the rule that places the
    // clip (sample_grid.h).
    double timelineSecondsOf(double sourceSeconds, double tempoRatio) const noexcept
    {
        return startSeconds + (sourceSeconds - inFileOffsetSeconds) / tempoRatio;
    }
};

// A clip processor's placement as one published value, so that a block never
// sees a new start with an old length. Set on the message thread (or before
// the processor is installed); the audio thread copies it once per block
// without a lock; a replaced value is freed by a later set or collect once
// retireAfterEpochs epochs have begun since.
class PublishedClipPlacement
{
public:
    explicit PublishedClipPlacement(std::uint64_t retireAfterEpochs) : published(retireAfterEpochs)
    {
        published.publishFirst(std::make_shared<const ClipPlacement>());
    }

    void set(const ClipPlacement& next, const std::atomic<std::uint64_t>& epoch)
    {
        published.collect(epoch.load());
        published.publish(std::make_shared<const ClipPlacement>(next), epoch);
    }

    void collect(std::uint64_t epoch) { published.collect(epoch); }

    ClipPlacement read() const noexcept
    {
        const auto* current = published.read();
        return current != nullptr ? *current : ClipPlacement {};
    }

private:
    PublishedSnapshot<const ClipPlacement> published;
};

} // namespace tramelo_engine
