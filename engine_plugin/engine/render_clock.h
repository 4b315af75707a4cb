#pragma once

#include <array>
#include <cstddef>

namespace tramelo_engine
{

// The timeline time of every sample of one graph render pass. The graph
// always renders the whole device block, so that its buffers keep their size;
// a loop wrap inside the block starts a new span here instead, and the
// processors that follow the timeline (clips, the volume curve) read each
// sample's time from the span it falls in. Written by the device callback
// before each pass and read by the processors during it (audio thread only).
struct RenderClock
{
    // Wraps beyond this many in one pass (loops far shorter than a block)
    // end the pass early and the rest renders in another.
    static constexpr int maximumSpans = 8;

    struct Span
    {
        int startSample = 0;
        double startSeconds = 0.0;
    };

    std::array<Span, maximumSpans> spans {};
    int spanCount = 1;
    // False while the transport stands: the graph may still render (a tail,
    // monitoring, a live note), and every sample then has the first span's
    // time, so a lane holds its value instead of running the same stretch
    // again in every block.
    bool moving = true;

    double blockStartSeconds() const noexcept { return spans[0].startSeconds; }

    // Calls visit(offset, length, startSeconds) for each span of a pass of n samples.
    template <typename Visit>
    void forEachSpan(int n, Visit&& visit) const
    {
        for (int i = 0; i < spanCount; ++i)
        {
            const int begin = spans[static_cast<std::size_t>(i)].startSample;
            const int end = i + 1 < spanCount ? spans[static_cast<std::size_t>(i + 1)].startSample : n;
            if (begin >= n)
                break;
            if (end > begin)
                visit(begin, (end < n ? end : n) - begin, spans[static_cast<std::size_t>(i)].startSeconds);
        }
    }

    static RenderClock startingAt(double seconds) noexcept
    {
        RenderClock clock;
        clock.spans[0] = { 0, seconds };
        return clock;
    }
};

} // namespace tramelo_engine
