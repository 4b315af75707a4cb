/*
 * Keeps clips in a model of rows and time buckets, and builds from it the sorted schedules that
 * the audio thread searches. Adding and removing mark rows dirty; a build copies dirty rows,
 * shares the schedules of clean ones, and works out which hosted instruments a row must render on
 * because its clips no longer play them. During a pass, collect turns the clock's spans into
 * bucket ranges and gathers each overlapping clip once, using scratch vectors sized when the
 * schedule was built. Sorting by bucket index and by clip index is what makes its binary searches
 * valid.
 */
#include "engine_plugin/clips/row_routed_clip_schedule.h"

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_midi_clip_processor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
// Taken off an end time to make it exclusive: an end at 8.0 seconds becomes 7.999999999 and falls
// in bucket 1, not 2.
constexpr double boundaryMargin = 1.0e-9;

bool byClipIndex(const RoutedClipItem& a, const RoutedClipItem& b) noexcept
{
    return a.clipIndex < b.clipIndex;
}

// Needs items sorted by byClipIndex. The answer points into the vector, so it lasts only as long
// as the vector is unchanged; null when the clip is absent.
const RoutedClipItem* findByClipIndex(const std::vector<RoutedClipItem>& items, std::int32_t clipIndex) noexcept
{
    const auto found = std::lower_bound(items.begin(), items.end(), clipIndex,
                                        [](const RoutedClipItem& item, std::int32_t wanted) {
                                            return item.clipIndex < wanted;
                                        });
    return found != items.end() && found->clipIndex == clipIndex ? &*found : nullptr;
}

// Compares the instrument object itself, not the clip, so an instrument handed from one clip to
// another on the row counts as still played.
bool playsInstrument(const std::vector<RoutedClipItem>& items, const HostedInstrument* instrument) noexcept
{
    return std::any_of(items.begin(), items.end(), [instrument](const RoutedClipItem& item) {
        return item.hostedInstrumentClip != nullptr && item.hostedInstrumentClip->getHostedInstrument().get() == instrument;
    });
}

// What a row whose clips are now `items` releases: the instruments `before`
// played that `items` does not, those `before` released without rendering a
// block yet (a publication came first) and those its live voice left, each once.
std::vector<std::shared_ptr<HostedInstrument>>
releasingAfter(const RowRoutedClipSchedule* before, const std::vector<RoutedClipItem>& items,
               const std::vector<std::shared_ptr<HostedInstrument>>* leftByVoice)
{
    std::vector<std::shared_ptr<HostedInstrument>> left;
    const auto release = [&](const std::shared_ptr<HostedInstrument>& instrument) {
        if (instrument != nullptr && ! playsInstrument(items, instrument.get())
            && std::find(left.begin(), left.end(), instrument) == left.end())
            left.push_back(instrument);
    };
    if (before != nullptr)
    {
        for (const auto& item : before->items)
            if (item.hostedInstrumentClip != nullptr)
                release(item.hostedInstrumentClip->getHostedInstrument());
        // Zero means this schedule was replaced before its release rendered any block, so its
        // instruments are carried over. Once some samples have rendered they are not, unless a
        // clip or the live voice has just left them.
        if (before->releaseSamplesRendered.load(std::memory_order_relaxed) == 0)
            for (const auto& instrument : before->releasing)
                release(instrument);
    }
    if (leftByVoice != nullptr)
        for (const auto& instrument : *leftByVoice)
            release(instrument);
    return left;
}
} // namespace

std::int64_t routedScheduleBucket(double seconds) noexcept
{
    if (! std::isfinite(seconds))
        return 0;
    const double bucket = std::floor(std::max(seconds, 0.0) / routedBucketSeconds);
    // Compared as doubles before the cast, since casting a double too large for the integer is
    // undefined. 9.5 seconds gives bucket 2; 90000 seconds would give 22500 and is held at 21600.
    return bucket < static_cast<double>(routedLastBucket) ? static_cast<std::int64_t>(bucket) : routedLastBucket;
}

RoutedClipItem RoutedClipItem::forClip(std::int32_t clipIndex, std::int32_t rowId, bool isMidi, double startSeconds,
                                       double lengthSeconds, std::shared_ptr<juce::AudioProcessor> processor)
{
    RoutedClipItem item;
    item.clipIndex = clipIndex;
    item.rowId = rowId;
    item.isMidi = isMidi;
    item.startSeconds = std::isfinite(startSeconds) && startSeconds > 0.0 ? startSeconds : 0.0;
    const double length = std::isfinite(lengthSeconds) && lengthSeconds > 0.0 ? lengthSeconds : 0.0;
    // A MIDI clip at 10 seconds lasting 2 ends at 16 here, so it occupies buckets 2 and 3; an
    // audio clip with the same times ends at 12 and occupies bucket 2 only.
    item.endSeconds = std::max(item.startSeconds + length + (isMidi ? routedMidiReleaseSeconds : 0.0),
                               item.startSeconds);
    item.processor = std::move(processor);
    // Both casts are done once here, so that collect needs only a null check. The raw pointers
    // stay valid because every copy of the item also holds the processor.
    item.hostedInstrumentClip = dynamic_cast<ExternalMidiPluginClipProcessor*>(item.processor.get());
    item.builtInMidiClip = dynamic_cast<TimelineMidiClipProcessor*>(item.processor.get());
    return item;
}

std::int64_t RoutedClipItem::lastBucket() const noexcept
{
    // The start is the lower limit, so a span shorter than the margin cannot end in a bucket
    // before its first.
    const double last = std::max(endSeconds - boundaryMargin, startSeconds);
    return std::isfinite(last) ? routedScheduleBucket(last) : 0;
}

const RoutedClipItem* RowRoutedClipSchedule::findItem(std::int32_t clipIndex) const noexcept
{
    return findByClipIndex(items, clipIndex);
}

const RoutedClipItem* RoutedClipItemsSnapshot::find(std::int32_t clipIndex) const noexcept
{
    return findByClipIndex(items, clipIndex);
}

int RowRoutedClipSchedule::collect(const RenderClock& clock, double sampleRate, int n,
                                   std::int32_t liveTargetClip) const noexcept
{
    int count = 0;
    // A new generation makes all old stamps stale without clearing them. Stamps start at 0 and
    // generations at 1, so a fresh slot never looks visited; at the largest value the stamps are
    // reset to keep that true.
    if (visitGeneration == std::numeric_limits<std::uint64_t>::max())
    {
        std::fill(visitStamps.begin(), visitStamps.end(), 0);
        visitGeneration = 1;
    }
    else
    {
        ++visitGeneration;
    }

    const auto offer = [&](const RoutedClipItem& item, double t0, double t1, bool anyTime = false) {
        if (item.clipIndex < 0 || item.processor == nullptr)
            return;
        const bool live = anyTime || (item.isMidi && item.clipIndex == liveTargetClip);
        // Touching is not overlapping: a clip starting at 6.0 is left out of a pass that ends at
        // 6.0, and one ending at 6.0 is left out of a pass that starts there.
        if (! live && ! (t1 > item.startSeconds && t0 < item.endSeconds))
            return;
        // Buckets hold copies, and a long clip has one in several buckets. Its position in the
        // sorted items gives one slot per clip for the stamp, and a pointer that stays valid as
        // long as the schedule.
        const auto* position = findItem(item.clipIndex);
        if (position == nullptr)
            return;
        const auto slot = static_cast<size_t>(position - items.data());
        // The size check keeps writes inside the vector, which is never grown here because that
        // would allocate on the audio thread.
        if (visitStamps[slot] == visitGeneration || count >= static_cast<int>(collected.size()))
            return;
        visitStamps[slot] = visitGeneration;
        collected[static_cast<size_t>(count++)] = position;
    };

    // A pass with a loop wrap covers two stretches of the timeline.
    clock.forEachSpan(n, [&](int, int length, double t0) {
        // For example, 480 samples at 48000 Hz from 3.995 seconds end at 4.005, so buckets 0 and 1
        // are searched and a clip held in both is collected once.
        const double t1 = t0 + length / sampleRate;
        const std::int64_t first = std::isfinite(t0) ? routedScheduleBucket(std::max(t0, 0.0)) : 0;
        const std::int64_t last = routedScheduleBucket(std::max(t1 - boundaryMargin, t0));
        // Only buckets with clips exist, so the search lands on the first one at or after the
        // wanted index, and the loop stops past the last.
        auto bucket = std::lower_bound(buckets.begin(), buckets.end(), first,
                                       [](const Bucket& b, std::int64_t wanted) { return b.index < wanted; });
        for (; bucket != buckets.end() && bucket->index <= last; ++bucket)
            for (const auto& item : bucket->items)
                offer(item, t0, t1);
        // The target may have no bucket near the playhead, so it is looked up directly. Only a
        // MIDI clip is then taken whatever its time; any other still has to overlap.
        if (liveTargetClip >= 0)
            if (const auto* target = findItem(liveTargetClip))
                offer(*target, t0, t1);
    });
    // A preview a clip off the playhead was given would wait, queued, for the
    // playhead to reach the clip.
    for (const auto& item : items)
        if (item.builtInMidiClip != nullptr && item.builtInMidiClip->hasPreviewWork())
            offer(item, 0.0, 0.0, true);
    return count;
}

void RoutedClipScheduleModel::add(const RoutedClipItem& item)
{
    if (item.clipIndex < 0 || item.processor == nullptr || ! (item.endSeconds > item.startSeconds))
        return;
    // Created only after the checks, so a refused item neither leaves an empty row behind nor
    // marks one dirty.
    auto& row = rows[item.rowId];
    dirtyRows.insert(item.rowId);
    row.items[item.clipIndex] = item;
    itemsByClip[item.clipIndex] = item;
    for (auto index = item.firstBucket(); index <= item.lastBucket(); ++index)
    {
        auto& bucket = row.buckets[index];
        const bool present = std::any_of(bucket.begin(), bucket.end(),
                                         [&](const RoutedClipItem& held) { return held.clipIndex == item.clipIndex; });
        if (! present)
            bucket.push_back(item);
    }
}

// A range with first above last means every bucket. Buckets found empty are erased along the way,
// which lets remove tell when the row itself is empty.
void RoutedClipScheduleModel::removeFromBuckets(RowModel& row, std::int32_t clipIndex, std::int64_t first,
                                                std::int64_t last)
{
    for (auto bucket = row.buckets.begin(); bucket != row.buckets.end();)
    {
        const bool inRange = first > last || (bucket->first >= first && bucket->first <= last);
        if (inRange)
            std::erase_if(bucket->second, [&](const RoutedClipItem& held) { return held.clipIndex == clipIndex; });
        bucket = bucket->second.empty() ? row.buckets.erase(bucket) : std::next(bucket);
    }
}

void RoutedClipScheduleModel::remove(std::int32_t rowId, std::int32_t clipIndex)
{
    bool found = false;
    RoutedClipItem known;
    if (const auto registered = itemsByClip.find(clipIndex); registered != itemsByClip.end())
    {
        known = registered->second;
        // The row the clip is registered on wins over the caller's; the argument counts only for a
        // clip that is not registered.
        rowId = known.rowId;
        found = true;
        itemsByClip.erase(registered);
    }
    // Marked before the lookups, so the row is built again even when nothing is found to remove.
    dirtyRows.insert(rowId);
    const auto row = rows.find(rowId);
    if (row == rows.end())
        return;
    if (const auto item = row->second.items.find(clipIndex); item != row->second.items.end())
    {
        known = item->second;
        found = true;
        row->second.items.erase(item);
    }
    // A known span clears its own buckets; otherwise every bucket of the row.
    if (found && known.endSeconds > known.startSeconds)
        removeFromBuckets(row->second, clipIndex, known.firstBucket(), known.lastBucket());
    else
        removeFromBuckets(row->second, clipIndex, 1, 0);
    // Without its entry here the row takes the releasing-only path of the next build, which keeps
    // its instruments sounding out.
    if (row->second.items.empty() && row->second.buckets.empty())
        rows.erase(row);
}

std::shared_ptr<const RowRoutedClipScheduleMap>
RoutedClipScheduleModel::buildRowSchedules(const RowRoutedClipScheduleMap* previous) const
{
    auto map = std::make_shared<RowRoutedClipScheduleMap>();
    map->reserve(rows.size());
    const auto previousSchedule = [previous](std::int32_t rowId) -> const RowRoutedClipSchedule* {
        if (previous == nullptr)
            return nullptr;
        const auto found = previous->find(rowId);
        return found != previous->end() ? found->second.get() : nullptr;
    };
    const auto voiceLeft = [this](std::int32_t rowId) -> const std::vector<std::shared_ptr<HostedInstrument>>* {
        const auto found = releasedByVoice.find(rowId);
        return found != releasedByVoice.end() ? &found->second : nullptr;
    };
    const auto releasing = [&](std::int32_t rowId, const std::vector<RoutedClipItem>& items) {
        return deletedRows.find(rowId) == deletedRows.end()
                 ? releasingAfter(previousSchedule(rowId), items, voiceLeft(rowId))
                 : std::vector<std::shared_ptr<HostedInstrument>>();
    };
    for (const auto& [rowId, model] : rows)
    {
        // A clean row keeps the very same object, and with it the count of release samples already
        // rendered; a copy would start the release over.
        if (previous != nullptr && dirtyRows.find(rowId) == dirtyRows.end())
            if (const auto kept = previous->find(rowId); kept != previous->end() && kept->second != nullptr)
            {
                map->emplace(rowId, kept->second);
                continue;
            }
        auto schedule = std::make_shared<RowRoutedClipSchedule>();
        schedule->buckets.reserve(model.buckets.size());
        for (const auto& [index, items] : model.buckets)
            schedule->buckets.push_back({ index, items });
        // The model's hash map has no order, and collect needs ascending indices for its search
        // and its early stop.
        std::sort(schedule->buckets.begin(), schedule->buckets.end(),
                  [](const auto& a, const auto& b) { return a.index < b.index; });
        for (const auto& [clipIndex, item] : model.items)
            if (clipIndex >= 0)
                schedule->items.push_back(item);
        std::sort(schedule->items.begin(), schedule->items.end(), byClipIndex);
        // Sized here, one slot per item, so the audio thread never has to allocate.
        schedule->collected.assign(schedule->items.size(), nullptr);
        schedule->visitStamps.assign(schedule->items.size(), 0);
        // Must follow the filling of the items, since an instrument they still play is not
        // released.
        schedule->releasing = releasing(rowId, schedule->items);
        map->emplace(rowId, std::move(schedule));
    }
    // A row without clips keeps a schedule of what it releases; an edit
    // elsewhere keeps it as it is, so its release plays on to its end.
    const auto addReleasingOnly = [&](std::int32_t rowId) {
        if (rows.find(rowId) != rows.end() || map->find(rowId) != map->end())
            return;
        const auto* before = previousSchedule(rowId);
        // A schedule that only releases, on a row nothing has touched, is passed on as the same
        // object so that its progress continues. Once its release is over it is left out and the
        // row drops from the map.
        if (before != nullptr && before->items.empty() && ! before->releasing.empty()
            && dirtyRows.find(rowId) == dirtyRows.end() && deletedRows.find(rowId) == deletedRows.end()
            && releasedByVoice.find(rowId) == releasedByVoice.end())
        {
            if (! before->releaseOver.load(std::memory_order_relaxed))
                map->emplace(rowId, previous->at(rowId));
            return;
        }
        // When a row loses its last clip, the previous schedule still lists that clip, so its
        // hosted instrument lands here in a new schedule whose release count starts at 0.
        if (auto left = releasing(rowId, {}); ! left.empty())
        {
            auto schedule = std::make_shared<RowRoutedClipSchedule>();
            schedule->releasing = std::move(left);
            map->emplace(rowId, std::move(schedule));
        }
    };
    if (previous != nullptr)
        for (const auto& [rowId, before] : *previous)
            addReleasingOnly(rowId);
    // Reaches rows the previous map did not have. A row already added by the loop above is skipped
    // by the check on the new map.
    for (const auto& [rowId, instruments] : releasedByVoice)
        addReleasingOnly(rowId);
    return map;
}

// Copies every registered clip on each call; unlike the row schedules, nothing is shared with the
// previous snapshot.
std::shared_ptr<const RoutedClipItemsSnapshot> RoutedClipScheduleModel::buildItems() const
{
    auto snapshot = std::make_shared<RoutedClipItemsSnapshot>();
    snapshot->items.reserve(itemsByClip.size());
    for (const auto& [clipIndex, item] : itemsByClip)
        if (clipIndex >= 0)
            snapshot->items.push_back(item);
    std::sort(snapshot->items.begin(), snapshot->items.end(), byClipIndex);
    return snapshot;
}

void RoutedClipScheduleModel::clear() noexcept
{
    rows.clear();
    // Also drops the deleted-row marks and the instruments left by live voices, so none of them
    // carries over into the next build.
    clearDirtyRows();
    itemsByClip.clear();
}

} // namespace tramelo_engine
