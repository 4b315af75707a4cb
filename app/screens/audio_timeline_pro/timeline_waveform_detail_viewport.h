#pragma once

// Tells the editor which window and audio clips the timeline shows, once
// the view has rested for 180 ms, so that it asks for the detail tiles of
// what is on screen. A view is known by its signature (window, zoom and the
// placement of every clip in it); the same signature is never handed over
// twice in a row, and a new one restarts the wait. Message thread only; the
// wait runs on the async core's clock.

#include "app/screens/audio_editor/waveform_detail_provider.h"
#include "embedding/async/scheduler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

struct AudioCanvasTimeline;

class TimelineWaveformDetailViewport
{
public:
    static constexpr std::chrono::milliseconds restDelay { 180 };

    struct Scheduled
    {
        std::string signature;
        WaveformDetailViewport viewport;
    };

    // What the view shows: none when there is nothing to schedule.
    static std::optional<Scheduled> describe(const AudioCanvasTimeline& view, const std::vector<int>& visibleClipIndices,
                                             double canvasWidth, double scrollOffsetMs, double pixelsPerMs);

    // The clips' times as signature text, kept between views: a view
    // mostly repeats the last one's clips, and finding a text costs less
    // than writing it again.
    class ClipTimeTexts
    {
    public:
        std::string text(double ms);

    private:
        std::map<std::uint64_t, std::string> texts; // by the value's bits
    };
    static std::optional<Scheduled> describe(const AudioCanvasTimeline& view, const std::vector<int>& visibleClipIndices,
                                             double canvasWidth, double scrollOffsetMs, double pixelsPerMs, ClipTimeTexts& times);

    // isMounted is asked when the wait ends; deliver gets the viewport.
    TimelineWaveformDetailViewport(std::function<bool()> isMounted, std::function<void(const WaveformDetailViewport&)> deliver);
    ~TimelineWaveformDetailViewport();
    TimelineWaveformDetailViewport(const TimelineWaveformDetailViewport&) = delete;
    TimelineWaveformDetailViewport& operator=(const TimelineWaveformDetailViewport&) = delete;

    void schedule(const AudioCanvasTimeline& view, const std::vector<int>& visibleClipIndices, double canvasWidth,
                  double scrollOffsetMs, double pixelsPerMs);
    // Cancels the wait and forgets its signature; the delivered one stays.
    void cancel();

    const std::optional<std::string>& pendingSignature() const noexcept { return pending; }
    const std::optional<std::string>& deliveredSignature() const noexcept { return delivered; }
    bool isWaiting() const noexcept { return timer.has_value(); }

private:
    void fire();

    // What the last schedule was given: a frame that repeats it (a playhead
    // tick without scrolling) skips writing the signature again.
    struct Inputs
    {
        const AudioCanvasTimeline* view = nullptr;
        std::int64_t layoutRevision = 0, topologyRevision = 0, waveformGeneration = 0;
        std::vector<int> clips;
        double canvasWidth = 0.0, scrollOffsetMs = 0.0, pixelsPerMs = 0.0;
        bool operator==(const Inputs&) const = default;
    };

    std::function<bool()> mounted;
    std::function<void(const WaveformDetailViewport&)> deliverViewport;
    std::optional<async::Scheduler::TimerId> timer;
    std::optional<std::string> pending;
    std::optional<std::string> delivered;
    WaveformDetailViewport waiting;
    std::optional<Inputs> lastInputs;
    ClipTimeTexts clipTimes;
};

} // namespace tramelo
