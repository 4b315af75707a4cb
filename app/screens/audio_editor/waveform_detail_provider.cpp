/*
 * Keeps waveform peaks in 2-second tiles and answers the largest peak over a stretch of source
 * time. requestTiles fills the wanted set and calls pump, which starts one extractOne at a time;
 * when that finishes it stores its tile through insert, tells the listeners and pumps again until
 * nothing is wanted. Drawing goes the other way: lookupSource turns a path into its source key,
 * and SourceLookup reads the cached tiles without starting any work. A generation number, raised
 * by clear and dispose, makes a running extraction drop a result that belongs to an earlier state.
 */
#include "app/screens/audio_editor/waveform_detail_provider.h"

#include "embedding/async/async_error.h"
#include "embedding/async/cancellation_source.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tramelo
{
namespace
{
constexpr double tileMs = WaveformDetailTileRequest::tileMs;
// Taken off an exclusive end before dividing, so a range that stops exactly on a tile border does
// not pull in the next tile: an end of 4000 ms gives tile 1, not tile 2.
constexpr double borderMs = 0.000001;

// Four bytes per float peak. A full tile holds 16,000 values, so 64,000 bytes, and 262 of them fit
// into maxBytes. Keys and map overhead are not counted.
std::int64_t payloadBytes(const WaveformDetailTile& tile)
{
    return static_cast<std::int64_t>(tile.peaks.size()) * 4;
}
} // namespace

// Works in fractions of the clip, so a stretched clip maps correctly. With a clip at 1000 ms
// lasting 2000 ms, trim 500..4500 and a visible window of 1500..2000, the fractions are 0.25 and
// 0.5; that gives source 1500..2500, or 2500..3500 when reversed.
std::optional<WaveformDetailSourceRange> waveformDetailSourceRangeForTimelineIntersection(
    bool isReversed, double clipStartMs, double sourceDurationMs, double clipTimelineDurationMs, double trimEndMs,
    double trimStartMs, double visibleEndMs, double visibleStartMs)
{
    const auto finite = [](double value) { return std::isfinite(value); };
    // The comparisons are written as negated "greater than" so that a NaN also fails them.
    if (! finite(clipStartMs) || ! finite(clipTimelineDurationMs) || ! (clipTimelineDurationMs > 0.0) || ! finite(trimStartMs)
        || ! finite(trimEndMs) || ! (trimEndMs > trimStartMs) || ! finite(sourceDurationMs) || ! (sourceDurationMs > 0.0)
        || ! finite(visibleStartMs) || ! finite(visibleEndMs) || ! (visibleEndMs > visibleStartMs))
        return std::nullopt;
    const auto clipEnd = clipStartMs + clipTimelineDurationMs;
    const auto a = std::clamp(visibleStartMs, clipStartMs, clipEnd);
    const auto b = std::clamp(visibleEndMs, clipStartMs, clipEnd);
    if (! (a < b))
        return std::nullopt;
    const auto f0 = std::clamp((a - clipStartMs) / clipTimelineDurationMs, 0.0, 1.0);
    const auto f1 = std::clamp((b - clipStartMs) / clipTimelineDurationMs, f0, 1.0);
    const auto span = trimEndMs - trimStartMs;
    // Reversed, the later fraction gives the earlier source time, so f1 makes the start and f0 the
    // end; start stays below end either way.
    auto start = isReversed ? trimEndMs - f1 * span : trimStartMs + f0 * span;
    auto end = isReversed ? trimEndMs - f0 * span : trimStartMs + f1 * span;
    start = std::clamp(start, 0.0, sourceDurationMs);
    end = std::clamp(end, start, sourceDurationMs);
    if (! (start < end))
        return std::nullopt;
    return WaveformDetailSourceRange { start, end };
}

// For a 10,000 ms source and the range 3000..4000 the last possible tile is 4 and only tile 1 is
// covered, so the answer is 1, 0, 2.
std::vector<std::int64_t> waveformDetailTileIndicesForRange(double sourceDurationMs, double startMs, double endMs)
{
    if (! std::isfinite(startMs) || ! std::isfinite(endMs) || ! std::isfinite(sourceDurationMs) || ! (sourceDurationMs > 0.0)
        || ! (endMs > startMs))
        return {};
    // Limits the doubles before they are cast, since casting one that does not fit the integer is
    // undefined.
    constexpr double maxIndex = 1073741824.0;
    const auto lastPossible = static_cast<std::int64_t>(std::clamp(std::floor((sourceDurationMs - borderMs) / tileMs), 0.0, maxIndex));
    const auto first = std::clamp(static_cast<std::int64_t>(std::max(0.0, std::floor(startMs / tileMs))), std::int64_t { 0 },
                                  lastPossible);
    const auto last = std::clamp(static_cast<std::int64_t>(std::clamp(std::floor((endMs - borderMs) / tileMs), -1.0, maxIndex)),
                                 first, lastPossible);
    std::vector<std::int64_t> indices;
    for (auto index = first; index <= last; ++index)
        indices.push_back(index);
    // Neighbours come after the covered tiles, because pump takes wanted tiles in the order they
    // were requested.
    if (first > 0)
        indices.push_back(first - 1);
    if (last < lastPossible)
        indices.push_back(last + 1);
    return indices;
}

std::optional<double> WaveformDetailTile::peakForRange(double fromMs, double toMs) const
{
    const auto coveredEnd = coveredEndMs();
    if (peaks.empty() || ! (toMs > startMs) || ! (fromMs < coveredEnd))
        return std::nullopt;
    const auto from = std::clamp(fromMs, startMs, coveredEnd);
    const auto to = std::clamp(toMs, from, coveredEnd);
    // Eight values per millisecond. In a tile starting at 0, the range 0.3..0.5 ms gives
    // floor(2.4) = 2 and ceil(4.0) = 4, so values 2 and 3 are read. The end is at least first + 1,
    // so even a very narrow range reads one value.
    constexpr auto perMs = static_cast<double>(valuesPerSecond) / 1000.0;
    const auto count = static_cast<std::int64_t>(peaks.size());
    // Both are within the tile's values here, so the casts are bounded.
    const auto first = std::clamp(static_cast<std::int64_t>(std::floor((from - startMs) * perMs)), std::int64_t { 0 }, count - 1);
    const auto end = std::clamp(static_cast<std::int64_t>(std::ceil((to - startMs) * perMs)), first + 1, count);
    float largest = 0.0f;
    for (auto i = first; i < end; ++i)
        if (peaks[static_cast<std::size_t>(i)] > largest)
            largest = peaks[static_cast<std::size_t>(i)];
    return static_cast<double>(largest);
}

WaveformDetailProvider::WaveformDetailProvider(Extract extract, std::function<bool()> isOverviewWorkPending)
    : extractTile(std::move(extract)), overviewWorkPending(std::move(isOverviewWorkPending))
{
}

WaveformDetailProvider::~WaveformDetailProvider()
{
    // Cancels the token handed to extractOne, whose coroutine uses members after its await.
    lifetime.cancel();
}

void WaveformDetailProvider::notify()
{
    if (! disposed)
        notifyListeners();
}

std::vector<std::string> WaveformDetailProvider::cachedKeys() const
{
    std::vector<std::string> keys;
    for (const auto& entry : tiles)
        keys.push_back(entry.key);
    return keys;
}

std::vector<std::string> WaveformDetailProvider::wantedKeys() const
{
    std::vector<std::string> keys;
    for (const auto& entry : wanted)
        keys.push_back(entry.key);
    return keys;
}

void WaveformDetailProvider::requestTiles(const std::vector<WaveformDetailTileRequest>& requests)
{
    if (disposed)
        return;
    // An extraction already running is not stopped by this; its tile is still stored when it
    // arrives.
    wanted.clear();
    for (const auto& request : requests)
    {
        // A tile that starts at or past the end of its source has a duration of 0 and is skipped.
        if (request.tileIndex < 0 || ! (request.durationMs() > 0.0))
            continue;
        // Recorded for cached tiles as well, since lookups start from the path. When a file's key
        // changes, its old tiles can no longer be reached by path and stay only until they are
        // pushed out.
        sourceKeys[request.source.path] = request.source.key;
        const auto key = request.key();
        // A cached tile moves to the newest place, so insert drops others before it.
        if (tiles.contains(key))
            touch(key);
        else
            wanted.assign(key, request);
    }
    pump();
}

// pump simply returns while overview work is pending and schedules no retry, so wanted tiles wait
// for this call or another one that pumps.
void WaveformDetailProvider::resumeAfterOverviewWork()
{
    if (! disposed)
        pump();
}

void WaveformDetailProvider::clear()
{
    if (disposed)
        return;
    // The running extraction keeps its flag set until it ends. Tiles requested after a clear
    // therefore wait for it, and its own result is dropped.
    ++generation;
    wanted.clear();
    tiles.clear();
    sourceKeys.clear();
    used = 0;
    storedInsideMutation = false;
    notify();
}

void WaveformDetailProvider::dispose()
{
    if (disposed)
        return;
    disposed = true;
    ++generation;
    wanted.clear();
    tiles.clear();
    sourceKeys.clear();
    used = 0;
}

void WaveformDetailProvider::beginMutation() noexcept
{
    if (! disposed)
        ++mutationDepth;
}

void WaveformDetailProvider::endMutation()
{
    if (disposed || mutationDepth <= 0)
        return;
    if (--mutationDepth > 0)
        return;
    // The flag is reset before listeners run, so a bracket opened and closed inside a listener
    // does not notify a second time for the same tile.
    if (std::exchange(storedInsideMutation, false))
        notify();
    pump();
}

void WaveformDetailProvider::pump()
{
    if (disposed || extracting || (overviewWorkPending && overviewWorkPending()))
        return;
    const auto next = std::find_if(wanted.begin(), wanted.end(), [this](const auto& entry) { return ! tiles.contains(entry.key); });
    if (next == wanted.end())
        return;
    // Set before the call, so a pump reached while extractOne is running returns at once.
    extracting = true;
    extractOne(next->value, generation, lifetime.token());
}

async::Task<> WaveformDetailProvider::extractOne(WaveformDetailTileRequest request, std::int64_t startedGeneration,
                                                 async::CancellationToken alive)
{
    std::optional<WaveformDetailTile> tile;
    try
    {
        auto extracting = extractTile(request);
        tile = co_await extracting;
    }
    catch (const async::Cancelled&)
    {
        // Passed on before any member is touched, as the provider may be going away.
        throw;
    }
    catch (...)
    {
        tile.reset();   // a failed tile counts as none
    }
    const auto key = request.key();
    if (! disposed && startedGeneration == generation && tile.has_value())
    {
        insert(std::move(*tile));
        // Told even when the view has moved on: drawn tiles made without it
        // are kept, and asking for it again finds it cached and tells no one.
        if (mutationDepth == 0)
            notify();
        else
            storedInsideMutation = true;
    }
    extracting = false;
    // Checked again because a listener told above may have disposed the provider.
    if (disposed)
        co_return;
    // After a clear the same key may have been requested anew; that entry must stay so that the
    // next pump extracts it.
    if (startedGeneration == generation)
        wanted.erase(key);   // a failed tile waits for a later request
    pump();
}

void WaveformDetailProvider::insert(WaveformDetailTile tile)
{
    // Must have the same form as WaveformDetailTileRequest::key, or requests would never find the
    // tile.
    const auto key = tile.sourceKey + "|" + std::to_string(tile.tileIndex);
    // The replaced tile's bytes come off first, which keeps used equal to the sum over the stored
    // tiles.
    if (const auto* cached = tiles.find(key))
    {
        used -= payloadBytes(*cached);
        tiles.erase(key);
    }
    const auto bytes = payloadBytes(tile);
    if (bytes > maxBytes)
        return;
    while (bytes + used > maxBytes && ! tiles.empty())
    {
        used -= payloadBytes(tiles.oldest().value);
        tiles.eraseOldest();
    }
    tiles.assign(key, std::move(tile));
    used += bytes;
}

// The result points into sourceKeys and back at this provider, so it must not be kept across clear
// or dispose.
WaveformDetailProvider::SourceLookup WaveformDetailProvider::lookupSource(const std::string& path) const
{
    if (disposed)
        return SourceLookup(this, nullptr);
    const auto found = sourceKeys.find(path);
    return SourceLookup(this, found == sourceKeys.end() ? nullptr : &found->second);
}

std::optional<double> WaveformDetailProvider::peakForSourceRange(const std::string& path, double startMs, double endMs) const
{
    return lookupSource(path).peakForSourceRange(startMs, endMs);
}

// Keeps resolved sorted by index for the binary search. A missing tile is remembered as null, so
// it too is searched for only once.
const WaveformDetailTile* WaveformDetailProvider::SourceLookup::tile(std::int64_t index)
{
    const auto at = std::lower_bound(resolved.begin(), resolved.end(), index,
                                     [](const auto& entry, std::int64_t wantedIndex) { return entry.first < wantedIndex; });
    if (at != resolved.end() && at->first == index)
        return at->second;
    const auto* found = owner->tiles.find(*key + "|" + std::to_string(index));
    resolved.insert(at, { index, found });
    return found;
}

std::optional<double> WaveformDetailProvider::SourceLookup::peakForSourceRange(double startMs, double endMs)
{
    if (key == nullptr || owner->disposed || ! std::isfinite(startMs) || ! std::isfinite(endMs) || ! (endMs > startMs))
        return std::nullopt;
    // Tile indices are never negative nor above 2^30; a range beyond them has no tile.
    constexpr double maxIndex = 1073741824.0;
    const auto firstIndex = std::floor(startMs / tileMs);
    const auto lastIndex = std::floor((endMs - borderMs) / tileMs);
    if (firstIndex < 0.0 || lastIndex > maxIndex)
        return std::nullopt;
    const auto first = static_cast<std::int64_t>(firstIndex);
    // A range shorter than borderMs at a tile's start would put the last index one below the
    // first; the larger of the two keeps that one tile.
    const auto last = static_cast<std::int64_t>(std::max(firstIndex, lastIndex));
    double largest = 0.0;
    for (auto index = first; index <= last; ++index)
    {
        const auto* found = tile(index);
        if (found == nullptr)
            return std::nullopt;
        // Each tile answers only for its own share: 1500..2500 reads 1500..2000 from tile 0 and
        // 2000..2500 from tile 1.
        const auto nominalStart = static_cast<double>(index) * tileMs;
        const auto from = std::max(startMs, nominalStart);
        const auto to = std::min(endMs, nominalStart + tileMs);
        // One tile that stops short makes the whole answer none instead of a peak over part of the
        // range. The 0.001 ms allows for rounding.
        if (to > found->coveredEndMs() + 0.001)
            return std::nullopt;
        const auto peak = found->peakForRange(from, to);
        if (! peak.has_value())
            return std::nullopt;
        largest = std::max(largest, *peak);
    }
    return largest;
}

} // namespace tramelo
