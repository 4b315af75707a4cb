#pragma once

#include "engine_plugin/engine/render_clock.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tramelo_engine
{

class ExternalMidiPluginClipProcessor;
class HostedInstrument;
class TimelineMidiClipProcessor;

// Routed clip schedules: how the audio thread finds, for every row and block,
// the clips that may sound, without a lock and without looking at every clip.
//
// The message thread keeps a model of each row's clips in 4-second buckets
// (RoutedClipScheduleModel) and builds immutable snapshots from it: one
// RowRoutedClipSchedule per row, read by the row's input processor, and one
// RoutedClipItemsSnapshot of all clips. The engine publishes them and retires
// the replaced ones by epoch; a row that did not change keeps its schedule
// object across publications.

inline constexpr double routedBucketSeconds = 4.0;
// A MIDI clip stays scheduled this long past its end for the release.
inline constexpr double routedMidiReleaseSeconds = 4.0;

// Times from a day on share the last bucket, so a clip holds at most this
// many buckets whatever its length (one decades long would otherwise take
// every byte of memory); a lookup there still finds each clip reaching that far.
inline constexpr std::int64_t routedLastBucket = static_cast<std::int64_t>(24 * 3600 / routedBucketSeconds);

// floor(max(seconds, 0) / 4) for a finite value, at most routedLastBucket; else 0.
std::int64_t routedScheduleBucket(double seconds) noexcept;

// One clip as the schedule sees it; copied into every container that holds it.
struct RoutedClipItem
{
    std::int32_t clipIndex = -1;
    std::int32_t rowId = 0;
    bool isMidi = false;
    double startSeconds = 0.0;
    double endSeconds = 0.0;
    std::shared_ptr<juce::AudioProcessor> processor;
    // Set when the processor plays a hosted instrument: the row renders those together.
    ExternalMidiPluginClipProcessor* hostedInstrumentClip = nullptr;
    // Set when the processor plays a built-in instrument: its preview notes
    // sound wherever the playhead is.
    TimelineMidiClipProcessor* builtInMidiClip = nullptr;

    // The scheduling span of a clip: a start that is not finite or below 0
    // counts as 0; a MIDI clip keeps sounding 4 seconds past its end.
    static RoutedClipItem forClip(std::int32_t clipIndex, std::int32_t rowId, bool isMidi, double startSeconds,
                                  double lengthSeconds, std::shared_ptr<juce::AudioProcessor> processor);
    std::int64_t firstBucket() const noexcept { return routedScheduleBucket(startSeconds); }
    // An item that ends exactly on a bucket boundary stays out of the next bucket.
    std::int64_t lastBucket() const noexcept;
};

// One row's clips, immutable once published except the four scratch fields
// that only the audio thread rendering that row writes.
struct RowRoutedClipSchedule
{
    struct Bucket
    {
        std::int64_t index = 0;
        std::vector<RoutedClipItem> items;
    };

    std::vector<Bucket> buckets;
    // Sorted by clip index.
    std::vector<RoutedClipItem> items;
    // Hosted instruments the row's previous schedule played and this one does
    // not (and those it released without rendering yet). The row renders
    // them on for the release window, so the note-offs their last clips owe
    // reach them in the next block, not with the first block of a clip loaded
    // on the row later.
    std::vector<std::shared_ptr<HostedInstrument>> releasing;
    mutable std::vector<const RoutedClipItem*> collected;
    mutable std::vector<std::uint64_t> visitStamps;
    mutable std::uint64_t visitGeneration = 0;
    // Written by the audio thread; the message thread reads whether it is
    // still 0, and whether the release window has passed.
    mutable std::atomic<std::int64_t> releaseSamplesRendered { 0 };
    mutable std::atomic<bool> releaseOver { false };

    // Audio thread: gathers the items that may sound in a pass of n samples
    // (every span of the clock; each item once) into `collected` and answers
    // how many. The live MIDI target clip, and a built-in MIDI clip that
    // plays preview notes, are gathered whatever their time.
    int collect(const RenderClock& clock, double sampleRate, int n, std::int32_t liveTargetClip) const noexcept;

    const RoutedClipItem* findItem(std::int32_t clipIndex) const noexcept;
};

// Every routed clip of every row, sorted by clip index.
struct RoutedClipItemsSnapshot
{
    std::vector<RoutedClipItem> items;
    const RoutedClipItem* find(std::int32_t clipIndex) const noexcept;
};

using RowRoutedClipScheduleMap = std::unordered_map<std::int32_t, std::shared_ptr<const RowRoutedClipSchedule>>;

// The message thread's model (engine mutex held by every caller).
class RoutedClipScheduleModel
{
public:
    // Registers an item (replacing what the clip had); nothing for a clip
    // index below 0, no processor, or an empty span.
    void add(const RoutedClipItem& item);
    void remove(std::int32_t rowId, std::int32_t clipIndex);

    // New row schedules: clean rows share the previous map's schedule.
    std::shared_ptr<const RowRoutedClipScheduleMap> buildRowSchedules(const RowRoutedClipScheduleMap* previous) const;
    std::shared_ptr<const RoutedClipItemsSnapshot> buildItems() const;
    void clearDirtyRows() noexcept
    {
        dirtyRows.clear();
        deletedRows.clear();
        releasedByVoice.clear();
    }
    // An instrument the row's live voice left: the row releases it like one its clips left.
    void release(std::int32_t rowId, std::shared_ptr<HostedInstrument> instrument)
    {
        dirtyRows.insert(rowId);
        releasedByVoice[rowId].push_back(std::move(instrument));
    }
    // The row was deleted: it is built again, and releases nothing (it no longer renders).
    void forgetRow(std::int32_t rowId)
    {
        dirtyRows.insert(rowId);
        deletedRows.insert(rowId);
    }
    void clear() noexcept;

    bool hasRow(std::int32_t rowId) const { return rows.find(rowId) != rows.end(); }
    std::size_t itemCount() const noexcept { return itemsByClip.size(); }

private:
    struct RowModel
    {
        std::unordered_map<std::int32_t, RoutedClipItem> items;
        std::unordered_map<std::int64_t, std::vector<RoutedClipItem>> buckets;
    };
    static void removeFromBuckets(RowModel& row, std::int32_t clipIndex, std::int64_t first, std::int64_t last);

    std::unordered_map<std::int32_t, RowModel> rows;
    std::unordered_set<std::int32_t> dirtyRows;
    std::unordered_set<std::int32_t> deletedRows;
    std::unordered_map<std::int32_t, std::vector<std::shared_ptr<HostedInstrument>>> releasedByVoice;
    std::unordered_map<std::int32_t, RoutedClipItem> itemsByClip;
};

} // namespace tramelo_engine
