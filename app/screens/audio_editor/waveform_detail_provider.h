#pragma once

#include "app/core/insertion_ordered_map.h"
#include "app/screens/audio_editor/waveform_detail_tile.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/cancellation_source.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <utility>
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
// never while overview work runs. Listeners hear when a wanted tile arrives
// and on clear. Message thread only; painting reads it without changing it.
class WaveformDetailProvider : public ui::ChangeNotifier
{
public:
    static constexpr std::int64_t maxBytes = 16 * 1024 * 1024;

    using Extract = std::function<async::Task<std::optional<WaveformDetailTile>>(WaveformDetailTileRequest)>;

    WaveformDetailProvider(Extract extractTile, std::function<bool()> isOverviewWorkPending);
    ~WaveformDetailProvider() override;

    // Replaces the wanted set and starts extracting.
    void requestTiles(const std::vector<WaveformDetailTileRequest>& requests);
    void resumeAfterOverviewWork();
    void clear();
    // Drops everything without notifying; the provider does nothing afterwards.
    void dispose();
    bool isDisposed() const noexcept { return disposed; }
    // A nestable bracket around a change of rows or clips: inside one,
    // arriving tiles are stored without notifying; the last close resumes
    // the extraction queue.
    void beginMutation() noexcept;
    void endMutation();
    bool isInsideMutation() const noexcept { return mutationDepth > 0; }

    // The largest detail peak over a source range, or none unless cached
    // tiles cover all of it.
    std::optional<double> peakForSourceRange(const std::string& path, double startMs, double endMs) const;

    // One source's tiles for one draw: each tile is looked up once, however
    // many columns read it. Valid while the provider is not changed, which
    // holds during a paint.
    class SourceLookup
    {
    public:
        std::optional<double> peakForSourceRange(double startMs, double endMs);

    private:
        friend class WaveformDetailProvider;
        SourceLookup(const WaveformDetailProvider* provider, const std::string* sourceKey) : owner(provider), key(sourceKey) {}
        const WaveformDetailTile* tile(std::int64_t index);

        const WaveformDetailProvider* owner = nullptr;
        const std::string* key = nullptr;   // none: the path has no tiles
        std::vector<std::pair<std::int64_t, const WaveformDetailTile*>> resolved;   // by index; null for a missing tile
    };
    SourceLookup lookupSource(const std::string& path) const;

    const WaveformDetailTile* cachedTile(const std::string& key) const { return tiles.find(key); }
    // Oldest first.
    std::vector<std::string> cachedKeys() const;
    std::vector<std::string> wantedKeys() const;
    std::int64_t bytesUsed() const noexcept { return used; }
    bool isExtracting() const noexcept { return extracting; }

private:
    void pump();
    void insert(WaveformDetailTile tile);
    void touch(const std::string& key) { tiles.moveToNewest(key); }
    void notify();
    async::Task<> extractOne(WaveformDetailTileRequest request, std::int64_t startedGeneration, async::CancellationToken alive);

    Extract extractTile;
    std::function<bool()> overviewWorkPending;
    InsertionOrderedMap<std::string, WaveformDetailTile> tiles;   // oldest first
    std::unordered_map<std::string, std::string> sourceKeys;      // path -> source key
    InsertionOrderedMap<std::string, WaveformDetailTileRequest> wanted;   // in extraction order
    bool extracting = false;
    bool disposed = false;
    int mutationDepth = 0;
    bool storedInsideMutation = false; // told when the last bracket closes
    std::int64_t generation = 0;
    std::int64_t used = 0;
    async::CancellationSource lifetime;
};

} // namespace tramelo
