#pragma once

#include "app/screens/audio_editor/waveform_detail_tile.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

struct WaveformDetailSourceRange
{
    double startMs = 0.0;
    double endMs = 0.0;
    bool operator==(const WaveformDetailSourceRange&) const = default;
};

// The visible window the timeline reports once its view rests.
struct WaveformDetailViewport
{
    double startMs = 0.0;
    double endMs = 0.0;
    double pixelsPerMs = 0.0;
    std::vector<std::string> clipIds;
};

// The part of a clip's source behind a visible timeline window; a reversed
// clip shows its source mirrored. None for an empty or invalid window.
std::optional<WaveformDetailSourceRange> waveformDetailSourceRangeForTimelineIntersection(
    bool isReversed, double clipStartMs, double sourceDurationMs, double clipTimelineDurationMs, double trimEndMs,
    double trimStartMs, double visibleEndMs, double visibleStartMs);

// The 2-second tiles covering a source range, then one neighbour each side.
std::vector<std::int64_t> waveformDetailTileIndicesForRange(double sourceDurationMs, double startMs, double endMs);

// The cache of detail tiles (16 MiB of peaks, oldest out first) and the
// wanted tiles, extracted one at a time through the editor's extractor and
// never while overview work runs. Message thread only.
class WaveformDetailProvider
{
public:
    static constexpr std::int64_t maxBytes = 16 * 1024 * 1024;

    using Extract = std::function<async::Task<std::optional<WaveformDetailTile>>(WaveformDetailTileRequest)>;

    WaveformDetailProvider(Extract extractTile, std::function<bool()> isOverviewWorkPending);
    ~WaveformDetailProvider();

    // Replaces the wanted set and starts extracting.
    void requestTiles(const std::vector<WaveformDetailTileRequest>& requests);
    void resumeAfterOverviewWork() { pump(); }
    void clear();
    // A nestable bracket around a change of rows or clips: inside one,
    // arriving tiles are stored without notifying; the last close resumes
    // the extraction queue.
    void beginMutation() noexcept { ++mutationDepth; }
    void endMutation();
    bool isInsideMutation() const noexcept { return mutationDepth > 0; }

    // Notified when a wanted tile arrives, and on clear.
    std::function<void()> onChange;

    const WaveformDetailTile* cachedTile(const std::string& key) const;
    std::vector<std::string> wantedKeys() const;
    std::int64_t bytesUsed() const noexcept { return used; }
    bool isExtracting() const noexcept { return extracting; }

private:
    void pump();
    void insert(WaveformDetailTile tile);
    void touch(const std::string& key);
    void notify();
    async::Task<> extractOne(WaveformDetailTileRequest request, std::int64_t startedGeneration, async::CancellationToken alive);

    Extract extractTile;
    std::function<bool()> overviewWorkPending;
    std::vector<std::pair<std::string, WaveformDetailTile>> tiles;   // oldest first
    std::map<std::string, std::string> sourceKeys;
    std::vector<std::pair<std::string, WaveformDetailTileRequest>> wanted;   // in extraction order
    bool extracting = false;
    int mutationDepth = 0;
    std::int64_t generation = 0;
    std::int64_t used = 0;
    async::CancellationSource lifetime;
};

} // namespace tramelo
