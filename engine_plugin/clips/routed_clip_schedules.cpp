/*
 * Turns edits of routed clips into what playback reads. Adding, removing and releasing change the
 * model first, then publish at once or, while a deferral or clip load is open, only set a pending
 * flag for a later end. A publication builds the row schedules and the item list from the model;
 * if it throws, the flag is set again. Render passes look rows up through one pointer fixed at the
 * start of the pass, while lookups by clip go through the item list.
 */
#include "engine_plugin/clips/routed_clip_schedules.h"

#include "engine_plugin/bridge/engine_debug_log.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/callback_timing.h"
#include "engine_plugin/engine/juce_engine.h"

#include <chrono>
#include <cmath>
#include <new>
#include <stdexcept>

namespace tramelo_engine
{

bool RoutedClipSchedules::deferred() const noexcept
{
    return deferralDepth > 0 || engine.batches.clipLoadOpen();
}

void RoutedClipSchedules::addRoutedScheduleEntry(const ClipSlot& slot)
{
    // Loaded once, so the null check and the item built below see the same processor.
    auto processor = slot.loadProcessor();
    if (! slot.active || processor == nullptr || slot.clipIndex < 0)
        return;
    const auto item = RoutedClipItem::forClip(slot.clipIndex, slot.rowId, slot.isMidi, slot.startSeconds,
                                              slot.lengthSeconds, std::move(processor));
    // An audio clip of zero length stops here; a MIDI clip of zero length still spans its 4-second
    // release and is kept.
    if (! (item.endSeconds > item.startSeconds))
        return;
    model.add(item);
    if (deferred())
        publishPending = true;
    else
        rebuildRoutedClipSchedule();
}

void RoutedClipSchedules::removeRoutedScheduleEntry(int rowId, int clipIndex)
{
    model.remove(rowId, clipIndex);
    if (deferred())
        publishPending = true;
    else
        rebuildRoutedClipSchedule();
}

void RoutedClipSchedules::releaseInstrument(std::int32_t rowId, std::shared_ptr<HostedInstrument> instrument)
{
    if (instrument == nullptr)
        return;
    model.release(rowId, std::move(instrument));
    if (deferred())
        publishPending = true;
    else
        rebuildRoutedClipSchedule();
}

void RoutedClipSchedules::forgetRow(std::int32_t rowId)
{
    model.forgetRow(rowId);
    // Unlike the other edits this never builds by itself, even outside a deferral; the row stays
    // marked in the model until a publication succeeds.
    publishPending = true;
}

bool RoutedClipSchedules::endRoutedScheduleDeferral()
{
    // An end without a matching begin is ignored and counts as success, so the depth never goes
    // negative.
    if (deferralDepth <= 0)
        return true;
    // The decrement comes first so that it happens whatever the other conditions say. Going from 2
    // to 1 publishes nothing; going from 1 to 0 does, unless a clip load is open, and then the
    // flag stays set.
    if (--deferralDepth > 0 || ! publishPending || engine.batches.clipLoadOpen())
        return true;
    // Reset before the build, because a failing build sets the flag again; resetting it afterwards
    // would lose the retry.
    publishPending = false;
    return rebuildRoutedClipSchedule();
}

bool RoutedClipSchedules::rebuildRoutedClipSchedule()
{
    const auto started = std::chrono::steady_clock::now();
    // Runs for successes and failures alike, so the count includes the failed builds and the total
    // includes their time.
    const auto recordBuildTime = [&](bool failed) {
        const auto micros = std::llround(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
        buildCount.fetch_add(1, std::memory_order_relaxed);
        if (failed)
            buildFailures.fetch_add(1, std::memory_order_relaxed);
        buildTotalMicros.fetch_add(micros, std::memory_order_relaxed);
        raiseAtomicMaximum<std::int64_t>(buildMaxMicros, micros);
    };
    try
    {
        // The exchange resets the plant before throwing, so one plant fails one build and the
        // retry runs normally.
        if (const int planted = std::exchange(plantedBuildFailure, 0); planted == 1)
            throw std::bad_alloc();
        else if (planted == 2)
            throw std::runtime_error("planted");
        publish();
        recordBuildTime(false);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        recordBuildTime(true);
        publishPending = true;
        engineDebugLog("Routed clip snapshot allocation failed; keeping previous playback state.");
    }
    catch (...)
    {
        recordBuildTime(true);
        publishPending = true;
        engineDebugLog("Routed clip snapshot publication failed; keeping previous playback state.");
    }
    return false;
}

void RoutedClipSchedules::publish()
{
    // Held for the whole function: the model reads the old map through a raw pointer while
    // building.
    const auto previousMap = rowSchedules.load();
    auto map = model.buildRowSchedules(previousMap.get());
    auto built = model.buildItems();
    // Both retire entries are reserved first: once the first value is
    // visible nothing can fail.
    rowSchedules.reserveRetireEntry();
    items.reserveRetireEntry();
    rowSchedules.publish(std::move(map), engine.retireEpoch);
    // Only now may the row marks go. A throw from the builds or reservations above leaves them
    // set, so the next attempt builds the same rows again.
    model.clearDirtyRows();
    items.publish(std::move(built), engine.retireEpoch);
    engine.collectRetiredSnapshots();
    engine.startRetireTimer();
}

const RowRoutedClipSchedule* RoutedClipSchedules::passRowSchedule(std::int32_t rowId) const noexcept
{
    const auto* map = passSchedules.load(std::memory_order_relaxed);
    if (map == nullptr)
        return nullptr;
    const auto found = map->find(rowId);
    return found != map->end() ? found->second.get() : nullptr;
}

RoutedClipSchedules::BuildStatistics RoutedClipSchedules::getRoutedBuildStatistics() const noexcept
{
    return { buildCount.load(), buildFailures.load(), buildTotalMicros.load(), buildMaxMicros.load() };
}

void RoutedClipSchedules::sendPendingFlagsToClip(int clipIndex, std::uint8_t flags)
{
    const auto current = items.load();
    if (current == nullptr)
        return;
    // The local snapshot reference keeps the item and its processor alive during the call.
    if (const auto* item = current->find(clipIndex); item != nullptr && item->isMidi)
        if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(item->processor.get()))
            clip->addPendingFlags(flags);
}

std::shared_ptr<juce::AudioProcessor> RoutedClipSchedules::routedMidiClipProcessor(int clipIndex) const
{
    const auto current = items.load();
    const auto* item = current != nullptr ? current->find(clipIndex) : nullptr;
    const auto* slot = engine.clips.activeSlot(clipIndex);
    // Between a change of the slot's processor and the next publication the two differ, and the
    // answer is null rather than either one.
    if (item == nullptr || item->processor == nullptr || slot == nullptr || ! slot->isMidi
        || slot->loadProcessor() != item->processor)
        return nullptr;
    return item->processor;
}

void RoutedClipSchedules::collect(std::uint64_t epoch)
{
    rowSchedules.collect(epoch);
    items.collect(epoch);
}

void RoutedClipSchedules::clear()
{
    model.clear();
    // The pass pointer holds no reference, so it is dropped before the maps it may point into are
    // freed.
    forgetRenderPass();
    rowSchedules.clear();
    items.clear();
    publishPending = false;
}

} // namespace tramelo_engine
