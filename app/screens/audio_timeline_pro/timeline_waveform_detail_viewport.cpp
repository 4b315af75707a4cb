/*
 * Turns the timeline's visible window into a signature and a viewport, and hands the viewport on
 * after a rest. A call to schedule passes two filters: unchanged inputs return at once, then an
 * already delivered or pending signature returns without touching the timer. Anything else
 * replaces the waiting view and restarts the timer, whose fire moves the pending signature to
 * delivered and calls the receiver. The text cache, the two signatures and the last inputs carry
 * over from one call to the next.
 */
#include "app/screens/audio_timeline_pro/timeline_waveform_detail_viewport.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "embedding/common/number_text.h"
#include "embedding/common/required_services.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string_view>

namespace tramelo
{

std::string TimelineWaveformDetailViewport::ClipTimeTexts::text(double ms)
{
    // Enough for every clip of many views; beyond it the texts start over.
    constexpr std::size_t limit = 8192;
    // The bit pattern gives every double, NaN included, a strict place in the map's order.
    const auto key = std::bit_cast<std::uint64_t>(ms);
    if (const auto found = texts.find(key); found != texts.end())
        return found->second;
    // Only a miss gets here, so the map never exceeds the limit; callers hold copies, which
    // clearing leaves intact.
    if (texts.size() >= limit)
        texts.clear();
    return texts.emplace(key, fixedDecimalsText(ms, 3)).first->second;
}

std::optional<TimelineWaveformDetailViewport::Scheduled> TimelineWaveformDetailViewport::describe(
    const AudioCanvasTimeline& view, const std::vector<int>& visibleClipIndices, double canvasWidth, double scrollOffsetMs,
    double pixelsPerMs)
{
    // This cache lives for one call, so only times repeated within the view are reused.
    ClipTimeTexts times;
    return describe(view, visibleClipIndices, canvasWidth, scrollOffsetMs, pixelsPerMs, times);
}

std::optional<TimelineWaveformDetailViewport::Scheduled> TimelineWaveformDetailViewport::describe(
    const AudioCanvasTimeline& view, const std::vector<int>& visibleClipIndices, double canvasWidth, double scrollOffsetMs,
    double pixelsPerMs, ClipTimeTexts& times)
{
    if (! (canvasWidth > 0.0) || ! (pixelsPerMs > 0.0) || ! std::isfinite(canvasWidth) || ! std::isfinite(pixelsPerMs)
        || ! std::isfinite(scrollOffsetMs))
        return std::nullopt;
    const auto start = std::max(0.0, scrollOffsetMs);
    // The end counts from the unclamped scroll: at -100 ms, 800 px and 2 px/ms the window is 0 to
    // 300, not 0 to 400.
    const auto end = std::max(start, scrollOffsetMs + canvasWidth / pixelsPerMs);
    const auto& c = view.callbacks;
    // Without all four callbacks no clip is listed, yet the window itself is still described.
    const bool measured = c.clipStartMs && c.clipTimelineDurationMs && c.clipTrimStartMs && c.clipTrimEndMs;

    Scheduled out;
    out.viewport = { start, end, pixelsPerMs, {} };
    // The clips' descriptors follow the view's part, appended part by part:
    // a frame describes every visible clip, and joined temporaries cost
    // allocations for each.
    out.signature = fixedDecimalsText(start, 2) + "|" + fixedDecimalsText(end, 2) + "|" + fixedDecimalsText(pixelsPerMs, 5) + "|";
    const auto descriptorsFrom = out.signature.size();
    auto& descriptors = out.signature;
    const auto clipCount = static_cast<std::int64_t>(view.clips.size());
    for (const auto index : visibleClipIndices)
    {
        if (! measured || index < 0 || index >= clipCount)
            continue;
        const auto& clip = view.clips[static_cast<std::size_t>(index)];
        const auto id = trimmedView(clip->clipId);
        if (clip->isMidi() || id.empty())
            continue;
        const auto clipStart = c.clipStartMs(clip);
        const auto clipEnd = clipStart + c.clipTimelineDurationMs(clip);
        // Touching is not overlapping: for a window of 1000 to 3000, a clip at 500 to 1000 is left
        // out and one at 2999 to 4000 is kept.
        if (! (clipEnd > start) || ! (clipStart < end))
            continue;
        out.viewport.clipIds.push_back(clip->clipId);
        // Compared with the prefix length rather than the loop position, since skipped clips must
        // not leave a comma.
        if (descriptors.size() > descriptorsFrom)
            descriptors += ',';
        for (const std::string_view part : { std::string_view(clip->clipId), std::string_view(clip->file.native()) })
            (descriptors += part) += ':';
        // Trims count too: they can change which source range is shown while the clip's place
        // stays the same.
        for (const double ms : { clipStart, clipEnd, c.clipTrimStartMs(clip), c.clipTrimEndMs(clip) })
            (descriptors += times.text(ms)) += ':';
        descriptors += clip->isReversed ? "true" : "false";
    }
    return out;
}

TimelineWaveformDetailViewport::TimelineWaveformDetailViewport(std::function<bool()> isMounted,
                                                               std::function<void(const WaveformDetailViewport&)> deliver)
    : mounted(std::move(isMounted)), deliverViewport(std::move(deliver))
{
    // Both are called without a check once the view has rested.
    requireServices("The waveform detail viewport", { { static_cast<bool>(mounted), "mounted" }, { static_cast<bool>(deliverViewport), "deliverViewport" } });
}

TimelineWaveformDetailViewport::~TimelineWaveformDetailViewport()
{
    // The timer's callback captures this, so it must not outlive the object.
    cancel();
}

void TimelineWaveformDetailViewport::cancel()
{
    // Forgotten so that the same inputs can schedule again after a cancel.
    lastInputs.reset();
    if (timer.has_value())
        async::Scheduler::current().cancelTimer(*timer);
    timer.reset();
    pending.reset();
}

void TimelineWaveformDetailViewport::schedule(const AudioCanvasTimeline& view, const std::vector<int>& visibleClipIndices,
                                              double canvasWidth, double scrollOffsetMs, double pixelsPerMs)
{
    // The revisions stand for the clips' contents, which are not compared here: an edit that
    // changes none of these values goes unnoticed.
    Inputs inputs { &view,      view.clipLayoutRevision, view.clipTopologyRevision, view.waveformGeneration, visibleClipIndices,
                    canvasWidth, scrollOffsetMs,         pixelsPerMs };
    if (inputs == lastInputs)
        return;
    auto next = describe(view, visibleClipIndices, canvasWidth, scrollOffsetMs, pixelsPerMs, clipTimes);
    if (! next.has_value())
    {
        cancel();
        // Set after cancel, which clears it; repeated frames with the same unusable inputs then
        // return early.
        lastInputs = std::move(inputs);
        return;
    }
    lastInputs = std::move(inputs);
    // A waiting view stays scheduled when the editor already has this one.
    if (next->signature == delivered || next->signature == pending)
        return;
    if (timer.has_value())
        async::Scheduler::current().cancelTimer(*timer);
    pending = std::move(next->signature);
    waiting = std::move(next->viewport);
    timer = async::Scheduler::current().postAfter(restDelay, [this] { fire(); });
}

void TimelineWaveformDetailViewport::fire()
{
    timer.reset();
    lastInputs.reset(); // the delivered view changes what the same inputs mean
    if (! mounted())
        return;
    // Recorded before the call, so a schedule of the same view from inside the receiver finds it
    // delivered and starts no new wait.
    delivered = std::exchange(pending, std::nullopt);
    deliverViewport(waiting);
}

} // namespace tramelo
