#pragma once

#include "engine_plugin/clips/row_routed_clip_schedule.h"
#include "engine_plugin/engine/published_snapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace tramelo_engine
{

class JuceEngine;
struct ClipSlot;

// The routed clip schedules: the model of every placed clip on the message
// thread, and what the audio thread reads of it, the per-row schedules and
// the items of all clips, each a published snapshot retired by epoch.
//
// Message thread under the engine mutex. Changes inside a deferral or a
// project clip load publish once at the outermost end; a failed publication
// keeps the previous schedules playing and is tried again at the next end.
class RoutedClipSchedules
{
public:
    struct BuildStatistics
    {
        std::int64_t count = 0;
        std::int64_t failures = 0;
        std::int64_t totalMicros = 0;
        std::int64_t maxMicros = 0;
    };

    RoutedClipSchedules(JuceEngine& owner, std::uint64_t retireEpochs) noexcept
        : engine(owner), rowSchedules(retireEpochs), items(retireEpochs)
    {
    }
    RoutedClipSchedules(const RoutedClipSchedules&) = delete;
    RoutedClipSchedules& operator=(const RoutedClipSchedules&) = delete;

    void addRoutedScheduleEntry(const ClipSlot& slot);
    void removeRoutedScheduleEntry(int rowId, int clipIndex);
    // The row's live voice left this instrument, maybe with notes sounding:
    // the row renders it for the release, as for an instrument its clips left.
    void releaseInstrument(std::int32_t rowId, std::shared_ptr<HostedInstrument> instrument);
    // A row's clips went: its schedule is built again at the next publication.
    void forgetRow(std::int32_t rowId);
    void beginRoutedScheduleDeferral() noexcept { ++deferralDepth; }
    // Closes one level; false only when this end's publication failed.
    bool endRoutedScheduleDeferral();
    // Closes one level without publishing: what waits is published at the next end.
    void abandonRoutedScheduleDeferral() noexcept
    {
        if (deferralDepth > 0)
            --deferralDepth;
    }
    // Publishes now; false (and pending again) when it failed.
    bool rebuildRoutedClipSchedule();
    // Whether a publication waits (for the end of a project clip load); clears it.
    bool takePendingPublication() noexcept { return std::exchange(publishPending, false); }

    std::shared_ptr<const RoutedClipItemsSnapshot> getRoutedItems() const { return items.load(); }
    // Audio thread or message thread: the current items, no reference taken.
    const RoutedClipItemsSnapshot* readItems() const noexcept { return items.read(); }
    std::shared_ptr<const RowRoutedClipScheduleMap> getRowSchedules() const { return rowSchedules.load(); }
    // Audio thread, before each render pass: every row of the pass renders
    // from the publication current now. Each row reading its own latest
    // schedule would let a clip moved mid-pass sound on both rows, or on
    // neither, for one block.
    void beginRenderPass() noexcept
    {
        passSchedules.store(rowSchedules.read(), std::memory_order_relaxed);
    }
    // No pass renders until the next begins (the device stopped).
    void forgetRenderPass() noexcept { passSchedules.store(nullptr, std::memory_order_relaxed); }
    // Audio thread: the row's schedule in this pass's publication, or null.
    const RowRoutedClipSchedule* passRowSchedule(std::int32_t rowId) const noexcept;
    void sendPendingFlagsToClip(int clipIndex, std::uint8_t flags);
    // The processor a MIDI clip plays through, when its slot and the routed
    // items agree.
    std::shared_ptr<juce::AudioProcessor> routedMidiClipProcessor(int clipIndex) const;
    BuildStatistics getRoutedBuildStatistics() const noexcept;

    void collect(std::uint64_t epoch);
    bool hasRetired() const noexcept { return rowSchedules.hasRetired() || items.hasRetired(); }
    std::size_t retiredCount() const noexcept { return rowSchedules.retiredCount() + items.retiredCount(); }
    // The device is closed: everything goes at once, published or retired.
    void clear();

private:
    friend struct JuceEngineTestAccess;

    bool deferred() const noexcept;
    void publish();

    JuceEngine& engine;
    RoutedClipScheduleModel model;
    int deferralDepth = 0;
    bool publishPending = false;
    PublishedSnapshot<const RowRoutedClipScheduleMap> rowSchedules;
    PublishedSnapshot<const RoutedClipItemsSnapshot> items;
    std::atomic<const RowRoutedClipScheduleMap*> passSchedules { nullptr };
    std::atomic<std::int64_t> buildCount { 0 };
    std::atomic<std::int64_t> buildFailures { 0 };
    std::atomic<std::int64_t> buildTotalMicros { 0 };
    std::atomic<std::int64_t> buildMaxMicros { 0 };
    // Tests plant a build failure: the next build throws this kind (0 none,
    // 1 out of memory, 2 anything else).
    int plantedBuildFailure = 0;
};

// One deferral level for a scope. end() closes it as a plain end does; a scope
// left by an exception closes it without publishing, so the schedule stays
// pending for the next end instead of every later edit waiting on a level
// that nothing would close.
class ScopedRoutedScheduleDeferral
{
public:
    explicit ScopedRoutedScheduleDeferral(RoutedClipSchedules& toDefer) noexcept : schedules(toDefer)
    {
        schedules.beginRoutedScheduleDeferral();
    }
    ~ScopedRoutedScheduleDeferral()
    {
        if (open)
            schedules.abandonRoutedScheduleDeferral();
    }
    ScopedRoutedScheduleDeferral(const ScopedRoutedScheduleDeferral&) = delete;
    ScopedRoutedScheduleDeferral& operator=(const ScopedRoutedScheduleDeferral&) = delete;

    // False only when this end's publication failed.
    bool end()
    {
        open = false;
        return schedules.endRoutedScheduleDeferral();
    }

private:
    RoutedClipSchedules& schedules;
    bool open = true;
};

} // namespace tramelo_engine
