/*
 * Times how long a timeline state takes to place its comment pins when the playhead moves. Threads
 * anchored to clips are resolved through a hash index kept by the comments controller, the others
 * carry a time and a row id. Each iteration advances the playhead first and then asks for the
 * placements, so the work is done for a new position every time.
 */
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "embedding/async/fake_frame_scheduler.h"
#include "tests/app/screens/audio_timeline_pro/fake_timeline_comments.h"
#include "tests/support/counting_timeline_state_host.h"

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace tramelo
{
namespace
{

// The fake's clip anchors found through an index of the clips' anchor ids,
// so the figure is the timeline's share of the work.
struct IndexedComments : testing::FakeTimelineComments
{
    std::optional<ResolvedCommentClipAnchor> resolveCommentClipAnchor(const Json& anchor, const std::vector<Json>& geometries) const override
    {
        // The index is rebuilt only when a vector at another address comes in, so the contents
        // must not change between calls that pass the same vector. If two geometries shared an
        // anchor id, the later one would win.
        if (indexed != &geometries)
        {
            byAnchorId.clear();
            for (std::size_t i = 0; i < geometries.size(); ++i)
                byAnchorId[geometries[i]["anchorId"].get<std::string>()] = i;
            indexed = &geometries;
        }
        const auto found = byAnchorId.find(anchor["clipRef"].get_ref<const std::string&>());
        if (found == byAnchorId.end())
            return std::nullopt;
        // The anchor's offset counts from the clip's start: for clip-3, 6,000,000 + 250,000 gives
        // 6,250,000 us.
        return ResolvedCommentClipAnchor { static_cast<std::int64_t>(found->second),
                                           geometries[found->second]["startUs"].get<std::int64_t>() + anchor["offsetUs"].get<std::int64_t>() };
    }
    // Mutable because the const lookup fills both members on first use.
    mutable const std::vector<Json>* indexed = nullptr;
    mutable std::unordered_map<std::string, std::size_t> byAnchorId;
};

// The comment pins placed again on a playhead tick: 300 threads, half of them
// anchored in clips (150 clips on 16 rows), the rest at times on rows, while
// the view follows the playhead. Goal: under 0.5 ms per tick.
void CommentPinsPlacement(benchmark::State& state)
{
    async::FakeFrameScheduler frames;
    auto* const previousFrames = async::FrameScheduler::install(&frames);
    ui::ValueNotifier<std::chrono::microseconds> playhead { std::chrono::microseconds(0) };
    AudioCanvasTimeline description;
    for (int i = 0; i < 16; ++i)
        description.rows.push_back(TimelineRow { .rowId = i + 1 });
    std::vector<Json> geometries;
    for (int i = 0; i < 150; ++i)
    {
        AudioTrack track;
        track.rowIndex = i % 16;
        track.clipId = "clip-" + std::to_string(i);
        description.clips.push_back(EditorClip(std::move(track)));
    }
    description.callbacks.commentGeometryForClip = [](const EditorClip& clip) {
        // Drops the five characters of "clip-", so the ids must keep that form. Clip 12 then
        // starts at 24 s and lasts 1.5 s, half a second short of clip 13.
        const auto index = std::stoll(clip->clipId.substr(5));
        return Json { { "anchorId", clip->clipId }, { "startUs", index * 2'000'000 }, { "durationUs", 1'500'000 } };
    };
    IndexedComments comments;
    comments.enabled = true;
    for (int i = 0; i < 300; ++i)
    {
        const auto id = "thread-" + std::to_string(i);
        // Even threads take one clip each: thread 298 lands on clip-149, the last one.
        if (i % 2 == 0)
            comments.addThread(id, Json { { "clipRef", "clip-" + std::to_string(i / 2) }, { "offsetUs", 250'000 } });
        else
            comments.addThread(id, testing::FakeTimelineComments::timelineAnchor(std::int64_t(i) * 1'000'000, std::to_string(i % 16 + 1)));
    }
    description.commentsController = &comments;
    description.playhead = &playhead;
    description.isPlaying = true;
    description.followPlayhead = true;
    description.followPlayheadContinuous = true;
    testing::CountingTimelineStateHost host { 1440.0 };
    {
        // The inner scope ends the timeline's life while the fake frame scheduler is still
        // installed, before the previous one is put back.
        AudioCanvasTimelineState timeline(host);
        timeline.initState(description);
        timeline.prepareBuild();
        std::int64_t us = 0;
        std::size_t placed = 0;
        for (auto _ : state)
        {
            // About one frame at 60 Hz.
            us += 16'667;
            playhead.setValue(std::chrono::microseconds(us));
            const auto pins = timeline.commentPinPlacements();
            placed = pins.size();
            benchmark::DoNotOptimize(pins.data());
        }
        state.counters["threads"] = 300;
        state.counters["pins"] = static_cast<double>(placed);
        timeline.dispose();
    }
    async::FrameScheduler::install(previousFrames);
}
BENCHMARK(CommentPinsPlacement)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tramelo
