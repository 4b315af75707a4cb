/*
 * Loads, edits, moves and unloads clips, keeping three things in step: the ClipSlot record, the
 * clip's processor and the routed schedule. A file load runs from loadClipFromFile through the
 * decoded asset to loadClip, which builds the processor and hands it to installClipProcessor.
 * Records change under the engine mutex, while decoding and building processors happen before it
 * is taken. Changes to rows or timing are wrapped in a schedule deferral. A processor taken out of
 * a slot is handed to the engine's retire list rather than dropped on the spot.
 */
#include "engine_plugin/clips/clip_slots.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/editor_window_keys.h"

#include "engine_plugin/clips/clip_mix_settings.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <unordered_set>

namespace tramelo_engine
{
namespace
{
// Placement values: 0 or more, not a number reads 0.
double placement(double seconds) noexcept
{
    return seconds > 0.0 ? seconds : 0.0;
}

// A channel value as the float a clip setting holds.
float floatOf(const juce::var& value) noexcept
{
    return static_cast<float>(static_cast<double>(value));
}
} // namespace

// The slot's own processor comes first, then the graph node's. The result is a bare pointer, valid
// only while the slot still holds its processor, so callers here use it with the engine mutex
// held.
juce::AudioProcessor* ClipSlots::getClipProcessor(const ClipSlot& slot) const
{
    if (auto processor = slot.loadProcessor())
        return processor.get();
    return slot.graphNode != nullptr ? slot.graphNode->getProcessor() : nullptr;
}

// Null for an empty slot and for a processor of another kind; callers then update only the record.
TimelineClipProcessorBase* ClipSlots::getTimelineClipProcessor(const ClipSlot& slot) const
{
    return dynamic_cast<TimelineClipProcessorBase*>(getClipProcessor(slot));
}

// A slot can be edited when it holds a loaded clip and that clip has a processor. Null otherwise,
// which the callers treat as nothing to do.
ClipSlot* ClipSlots::editableClipSlot(int clipIndex)
{
    auto* slot = slots.activeSlot(clipIndex);
    return slot != nullptr && getClipProcessor(*slot) != nullptr ? slot : nullptr;
}

// A reference is either a row id or a position in the row list, and the id wins. With rows whose
// ids are 7 and 9, reference 9 gives 9, reference 1 gives 9 by position, and reference 5 gives -1.
int ClipSlots::resolveRowReference(int rowReference) const
{
    if (engine.rowIndexForId(rowReference) >= 0)
        return rowReference;
    if (rowReference < 0 || rowReference >= static_cast<int>(engine.rows.size()))
        return -1;
    return engine.rows[static_cast<size_t>(rowReference)].rowId;
}

// The schedule is given the slot, not rowId, so callers write the slot's row and times before
// calling this.
void ClipSlots::addClipToRow(int rowId, int clipIndex)
{
    slots.addToRow(rowId, clipIndex);
    if (slots.contains(clipIndex))
        engine.schedules.addRoutedScheduleEntry(slots[clipIndex]);
}

// Needs the row the clip is leaving, so it has to run before slot.rowId is changed or the slot is
// reset.
void ClipSlots::removeClipFromRow(int rowId, int clipIndex)
{
    engine.schedules.removeRoutedScheduleEntry(rowId, clipIndex);
    slots.removeFromRow(rowId, clipIndex);
}

// Answers 0 when loaded, 1 for an index or row out of range or an engine shutting down, 2 without
// an asset, 3 when memory runs out or the install fails, and 4 for any other exception.
int ClipSlots::loadClip(int clipIndex, int rowId, const juce::String& path,
                         std::shared_ptr<DecodedClipAudioAsset> asset, double startSeconds, double lengthSeconds,
                         double inFileOffsetSeconds)
{
    if (clipIndex < 0 || rowId < 0 || clipIndex > ClipSlotTable::maximumClipIndex || engine.terminating)
        return 1;
    if (asset == nullptr)
        return 2;
    try
    {
        const double start = placement(startSeconds);
        const double offset = placement(inFileOffsetSeconds);
        // A length that isn't above zero means the rest of the asset: 10 s of audio from offset 4
        // s gives 6 s, and an offset past the end gives 0.
        const double length = lengthSeconds > 0.0 ? lengthSeconds : std::max(0.0, asset->lengthSeconds() - offset);

        // Built and prepared before the engine mutex is taken.
        auto processor = std::make_shared<TimelineClipProcessor>(std::move(asset), path, engine.clipEngineLinks());
        processor->setTimeline(start, length, offset);
        processor->setStretch(1.0, false);
        engine.devices().prepareProcessorForDevice(*processor);

        // The lock object is passed on because installClipProcessor lets go of the mutex and takes
        // it again part way through.
        std::unique_lock<std::recursive_mutex> lock(engine.engineMutex);
        return installClipProcessor(lock, clipIndex, rowId, std::move(processor), [&](ClipSlot& fresh, const ClipSlot&) {
            fresh.startSeconds = start;
            fresh.lengthSeconds = length;
            fresh.inFileOffsetSeconds = offset;
            fresh.sourcePath = path;
        });
    }
    catch (const std::bad_alloc&)
    {
        return 3;
    }
    catch (...)
    {
        return 4;
    }
}

// Puts a prepared processor into the slot as one step that can be undone: the old clip is copied,
// the new one scheduled, and the copy put back if the schedule refuses. Only after success is the
// old clip's processor retired and its nodes removed. The caller must hold the engine mutex
// through lock, and holds it again on return.
int ClipSlots::installClipProcessor(std::unique_lock<std::recursive_mutex>& lock, int clipIndex, int rowId,
                                     std::shared_ptr<juce::AudioProcessor> processor,
                                     const std::function<void(ClipSlot& fresh, const ClipSlot& current)>& fill)
{
    slots.growToHold(clipIndex);
    // A clip needs a row to land on, so the first load into an engine without rows makes one.
    if (engine.rows.empty() && engine.addRow("Row 1", 0, -1) < 0)
        return 3;
    engine.ensureBusGraphInitialised(true);

    auto& slot = slots[clipIndex];
    // The copy shares the old processor and node, which keeps them alive for the undo below.
    std::optional<ClipSlot> previous;
    if (slot.active)
        previous = slot;

    // Taking the old clip out and putting the new one in fall under one deferral, so its end()
    // answers for both.
    ScopedRoutedScheduleDeferral deferral(engine.schedules);
    if (previous.has_value())
        removeClipFromRow(previous->rowId, clipIndex);
    const int row = landingRowId(rowId);
    // Starting from a blank record drops the old clip's gain, pan, pitch, fades and stretch; only
    // its mute is carried over.
    ClipSlot fresh;
    fresh.active = true;
    fresh.muted = slot.muted;
    fresh.clipIndex = clipIndex;
    fresh.rowId = row;
    // fill still sees the replaced record as its second argument, so it must run before the slot
    // is overwritten.
    fill(fresh, slot);
    slot = std::move(fresh);
    slot.storeProcessor(processor);
    addClipToRow(row, clipIndex);
    if (auto* clip = getTimelineClipProcessor(slot))
    {
        // The values a fresh record holds, so that processor and record start out equal.
        clip->setGain(2.0f);
        clip->setPan(0.0f);
        // A replaced clip's mute stays: the new processor plays what the record says.
        clip->setMuted(slot.muted);
    }

    if (! deferral.end())
    {
        // Undo the slot so that nothing of the failed load stays.
        ScopedRoutedScheduleDeferral undoing(engine.schedules);
        removeClipFromRow(row, clipIndex);
        slot.takeProcessor();
        if (previous.has_value())
        {
            // The old record comes back with the processor it shared, and its schedule entry is
            // made again from it.
            slot = *previous;
            addClipToRow(slot.rowId, clipIndex);
        }
        else
        {
            slot = ClipSlot {};
        }
        undoing.end();
        return 3;
    }
    slot.installed = true;
    rebindClipAutomation(clipIndex);

    // Gives a waiting thread a chance to take the mutex before the cleanup. The slot may have
    // changed by the time it is locked again, so the code below works from the previous copy and
    // not from slot.
    lock.unlock();
    lock.lock();
    if (previous.has_value())
    {
        // Taken from the copy: the slot itself already holds the new processor.
        auto old = previous->takeProcessor();
        if (auto* oldClip = dynamic_cast<TimelineClipProcessorBase*>(old.get()))
            oldClip->addPendingFlags(1);
        for (const auto id : previous->graphNodeIds)
            engine.playbackGraph.removeNode(juce::AudioProcessorGraph::NodeID { id }, engine.graphUpdateKind());
        engine.pluginHost().closeEditorWindowAsync(clipKey(clipIndex));
        if (previous->graphNode != nullptr)
        {
            engine.pluginHost().closeEditorWindowForNode(static_cast<int>(previous->graphNode->nodeID.uid));
            engine.playbackGraph.removeNode(previous->graphNode->nodeID, engine.graphUpdateKind());
        }
        // The copy's node fields are still set after the removals above, so this still tells
        // whether the old clip had nodes.
        if (previous->hasNodes())
            engine.batches.requestGraphRebuild(true);
        // Lets go of the copied record, with its node reference, before the old processor is
        // handed over.
        previous.reset();
        engine.retireProcessor(std::move(old));
    }
    engine.collectRetiredObjects();
    return 0;
}

int ClipSlots::loadClipFromFile(int clipIndex, int rowId, const juce::String& path, double startSeconds,
                                 double lengthSeconds, double inFileOffsetSeconds)
{
    // Tested here as well as in loadClip, so that a refused request doesn't cost a decode.
    if (clipIndex < 0 || rowId < 0 || clipIndex > ClipSlotTable::maximumClipIndex || engine.terminating)
        return 1;
    return answerOf([&] {
        auto asset = getOrDecodeClipAsset(juce::File(path));
        // The same answer for a file that is missing and for one that can't be decoded.
        if (asset == nullptr)
            return 2;
        return loadClip(clipIndex, rowId, path, std::move(asset), startSeconds, lengthSeconds, inFileOffsetSeconds);
    });
}

// Start, length and offset of zero place the whole file at the start of the timeline.
int ClipSlots::loadTrack(int index, const juce::String& path)
{
    // Row id 0 names no row: the clip lands on the first row.
    return loadClipFromFile(index, 0, path, 0.0, 0.0, 0.0);
}

// Takes a clip out of the graph, its row and the schedule, and empties its slot. The caller holds
// the engine mutex and must retire the returned processor, which is null when no clip was loaded.
// The slot stays in the table as an inactive one.
std::shared_ptr<juce::AudioProcessor> ClipSlots::removeClipNodes(int clipIndex, UpdateKind updateKind)
{
    // A clip loaded later under the freed index must not take this one's
    // instrument automation.
    engine.automation().removeMidiPluginLanesOfClip(clipIndex);
    auto* slot = slots.activeSlot(clipIndex);
    if (slot == nullptr)
        return nullptr;
    slot->installed = false;
    for (const auto id : slot->graphNodeIds)
        if (engine.hasNode(juce::AudioProcessorGraph::NodeID { id }))
            engine.playbackGraph.removeNode(juce::AudioProcessorGraph::NodeID { id }, updateKind);
    engine.pluginHost().closeEditorWindowAsync(clipKey(clipIndex));
    // Moved out before the slot is reset, so the processor outlives its record and can be
    // returned.
    auto processor = slot->takeProcessor();
    if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(processor.get()))
        clip->addPendingFlags(1);
    if (slot->graphNode != nullptr)
    {
        engine.pluginHost().closeEditorWindowForNode(static_cast<int>(slot->graphNode->nodeID.uid));
        engine.playbackGraph.removeNode(slot->graphNode->nodeID, updateKind);
    }
    // Reads the slot's row, so it must come before the reset.
    removeClipFromRow(slot->rowId, clipIndex);
    *slot = ClipSlot {};
    engine.liveMidi().forgetTargetClip(clipIndex);
    return processor;
}

void ClipSlots::requestGraphRebuildForClipNodes()
{
    // A project clip load or a batch takes the rebuild over.
    engine.batches.requestGraphRebuild(true);
}

// An unknown row id falls back to the first row. Without rows the id is returned as it came, since
// there is nothing to fall back to.
int ClipSlots::landingRowId(int rowId) const
{
    return engine.rows.empty() || engine.rowIndexForId(rowId) >= 0 ? rowId : engine.rows.front().rowId;
}

void ClipSlots::rebindClipAutomation(int clipIndex)
{
    // Lanes hold the processor they were bound to: a replaced one would keep
    // moving its old instance, another row's after a move.
    const auto& lanes = engine.automation().midiPluginLanes();
    // effectIndex holds the clip index in these lanes; the snapshot is rebuilt only when a lane
    // belongs to this clip.
    if (std::any_of(lanes.begin(), lanes.end(),
                    [clipIndex](const EffectParameterLane& lane) { return lane.effectIndex == clipIndex; }))
        engine.automation().rebuildAutomationSnapshot();
}

// False only for an index that never got a slot. An index whose clip is already unloaded still has
// its empty slot and answers true, so unloading twice is no error.
bool ClipSlots::unloadClip(int clipIndex)
{
    std::shared_ptr<juce::AudioProcessor> processor;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        if (! slots.contains(clipIndex))
            return false;
        if (! slots[clipIndex].active)
            return true;
        // Has to be read first: removeClipNodes resets the slot and its node fields with it.
        const bool hadNodes = slots[clipIndex].hasNodes();
        processor = removeClipNodes(clipIndex, engine.graphUpdateKind());
        engine.automation().rebuildAutomationSnapshot();
        if (hadNodes)
            requestGraphRebuildForClipNodes();
    }
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    engine.retireProcessor(std::move(processor));
    engine.collectRetiredObjects();
    return true;
}

// Unloads all the named clips or none of them: one index without a loaded clip gives -1 before
// anything is touched. Repeated indices count once, so 3, 3, 5 answers 2.
int ClipSlots::unloadClips(const juce::Array<int>& clipIndices)
{
    if (clipIndices.isEmpty())
        return 0;
    // Linear: a selection of everything names every clip of the project.
    std::vector<int> distinct;
    std::unordered_set<int> seen;
    for (const int index : clipIndices)
        if (seen.insert(index).second)
            distinct.push_back(index);
    // Holds the processors past the locked block below, so they are retired under a second,
    // separate lock.
    std::vector<std::shared_ptr<juce::AudioProcessor>> kept;
    int unloaded = 0;
    bool published = true;
    try
    {
        {
            const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
            if (slots.empty())
                return -1;
            // A full pass ahead of the removals, as a bad index found half way would leave some
            // clips already gone.
            for (const int index : distinct)
                if (slots.activeSlot(index) == nullptr)
                    return -1;
            bool hadNodes = false;
            // One deferral for the whole selection instead of a schedule change for each clip.
            ScopedRoutedScheduleDeferral deferral(engine.schedules);
            for (const int index : distinct)
            {
                hadNodes = hadNodes || slots[index].hasNodes();
                if (auto processor = removeClipNodes(index, engine.graphUpdateKind()))
                    kept.push_back(std::move(processor));
                ++unloaded;
            }
            // Ended by hand to get its result, and before the automation snapshot is rebuilt once
            // for the whole selection.
            published = deferral.end();
            if (unloaded > 0)
                engine.automation().rebuildAutomationSnapshot();
            if (hadNodes)
                requestGraphRebuildForClipNodes();
        }
        if (! kept.empty())
        {
            const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
            for (auto& processor : kept)
                engine.retireProcessor(std::move(processor));
            engine.collectRetiredObjects();
        }
    }
    catch (...)
    {
        return -1;
    }
    // The count is given only when the schedule change went through.
    return published ? unloaded : -1;
}

// The shared path of the single-clip setters: finds the slot under the engine mutex and runs edit
// on it. The processor passed to edit may be null, so each edit writes the record first and tests
// before forwarding. An unknown or unloaded clip is ignored without an error.
template <typename Edit>
void ClipSlots::editClip(int clipIndex, Edit&& edit)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (auto* slot = editableClipSlot(clipIndex))
        edit(*slot, getTimelineClipProcessor(*slot));
}

void ClipSlots::setClipGain(int clipIndex, float gain)
{
    editClip(clipIndex, [gain](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // The clamped value goes to both record and processor, so the two can't differ: 5 is
        // stored as 3, and not a number as 2, the 0 dB setting.
        slot.gain = ClipMixSettings::clampedGain(gain);
        if (clip != nullptr)
            clip->setGain(slot.gain);
    });
}

void ClipSlots::muteClip(int clipIndex, bool muted)
{
    editClip(clipIndex, [muted](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.muted = muted;
        if (clip != nullptr)
            clip->setMuted(muted);
    });
}

void ClipSlots::setClipExtraGainLinear(int clipIndex, float gain)
{
    editClip(clipIndex, [gain](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // Kept within 0..64, with 1 in place of not a number.
        slot.extraGainLinear = ClipMixSettings::clampedExtraGain(gain);
        if (clip != nullptr)
            clip->setExtraGainLinear(slot.extraGainLinear);
    });
}

void ClipSlots::setClipPan(int clipIndex, float pan)
{
    // Stored as sent; the processor clamps.
    editClip(clipIndex, [pan](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.pan = pan;
        if (clip != nullptr)
            clip->setPan(pan);
    });
}

void ClipSlots::setClipFades(int clipIndex, double fadeInSeconds, double fadeOutSeconds, int curve)
{
    editClip(clipIndex, [=](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // Negative and NaN times become 0, which means no fade. Fades longer than the clip are
        // stored as they are and cut to its length when applied.
        slot.fadeInSeconds = placement(fadeInSeconds);
        slot.fadeOutSeconds = placement(fadeOutSeconds);
        slot.fadeCurve = juce::jlimit(0, 2, curve);
        if (clip != nullptr)
            clip->setFades(slot.fadeInSeconds, slot.fadeOutSeconds, slot.fadeCurve);
    });
}

void ClipSlots::setClipPitch(int clipIndex, float semitones)
{
    editClip(clipIndex, [semitones](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // Limited to two octaves either way; 30 semitones is stored as 24.
        slot.pitchSemitones = ClipMixSettings::clampedPitch(semitones);
        if (clip != nullptr)
            clip->setPitchSemitones(slot.pitchSemitones);
    });
}

void ClipSlots::setClipReversed(int clipIndex, bool reversed)
{
    editClip(clipIndex, [reversed](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.reversed = reversed;
        if (clip != nullptr)
            clip->setReversed(reversed);
    });
}

void ClipSlots::setClipStretchOptions(int clipIndex, double tempoRatio, bool preservePitch)
{
    editClip(clipIndex, [=](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // Held within 0.05..20, so the ratio is never zero where ClipPlacement divides by it.
        slot.tempoRatio = ClipMixSettings::clampedTempoRatio(tempoRatio);
        slot.preservePitch = preservePitch;
        if (clip != nullptr)
            clip->setStretch(slot.tempoRatio, slot.preservePitch);
    });
}

// Moves or trims a clip within its row. Unlike loadClip, a length of zero or less is stored as 0
// and doesn't stand for the rest of the source. False when the clip can't be edited.
bool ClipSlots::setClipTime(int clipIndex, double startSeconds, double lengthSeconds, double inFileOffsetSeconds)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    auto* slot = editableClipSlot(clipIndex);
    if (slot == nullptr)
        return false;
    ScopedRoutedScheduleDeferral deferral(engine.schedules);
    // The entry is taken out, the times changed and the entry made again from the slot, so the
    // schedule doesn't keep the old times.
    engine.schedules.removeRoutedScheduleEntry(slot->rowId, clipIndex);
    slot->startSeconds = placement(startSeconds);
    slot->lengthSeconds = placement(lengthSeconds);
    slot->inFileOffsetSeconds = placement(inFileOffsetSeconds);
    if (auto* clip = getTimelineClipProcessor(*slot))
        clip->setTimeline(slot->startSeconds, slot->lengthSeconds, slot->inFileOffsetSeconds);
    engine.schedules.addRoutedScheduleEntry(*slot);
    deferral.end();
    return true;
}

// Runs the row moves of hosted-instrument clips ahead of the batch, since each needs a new
// processor loaded without the engine mutex. The result lines up with updates by position and is
// true only where a move was tried and failed.
std::vector<bool> ClipSlots::moveHostedClipsOfBatch(const juce::Array<juce::var>& updates)
{
    std::vector<bool> failed(static_cast<size_t>(updates.size()), false);
    for (int i = 0; i < updates.size(); ++i)
    {
        const auto* set = updates.getReference(i).getDynamicObject();
        if (set == nullptr || ! set->hasProperty("rowId"))
            continue;
        const int clipIndex = static_cast<int>(set->getProperty("clip"));
        const int rowReference = static_cast<int>(set->getProperty("rowId"));
        {
            // Held only for the check. It is a recursive mutex, so keeping it here would keep it
            // locked right through the load in moveClipToRow.
            const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
            const auto* slot = editableClipSlot(clipIndex);
            if (slot == nullptr || dynamic_cast<ExternalMidiPluginClipProcessor*>(getClipProcessor(*slot)) == nullptr)
                continue;
            const int target = resolveRowReference(rowReference);
            // Not marked as failed: the batch itself turns down an unknown row, and a clip already
            // on its row needs no move.
            if (target < 0 || target == slot->rowId)
                continue;
        }
        failed[static_cast<size_t>(i)] = ! moveClipToRow(clipIndex, rowReference);
    }
    return failed;
}

// Applies sparse updates: a property that is absent keeps its present value. Updates with a failed
// move, an unknown clip or an unknown row are skipped whole, and the rest still go through.
// Answers how many were applied, so a clip named twice can count twice.
int ClipSlots::updateClipTimelineBatch(const juce::Array<juce::var>& updates)
{
    if (updates.isEmpty())
        return 0;
    // A hosted clip that stays on its old row's instance would play on the
    // wrong row; an update whose move failed changes nothing.
    const auto failedMoves = moveHostedClipsOfBatch(updates);
    // Taken only after the hosted moves, which must run without it.
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (slots.empty() || engine.rows.empty())
        return 0;
    int applied = 0;
    ScopedRoutedScheduleDeferral deferral(engine.schedules);
    for (int i = 0; i < updates.size(); ++i)
    {
        const auto* set = updates.getReference(i).getDynamicObject();
        if (set == nullptr || failedMoves[static_cast<size_t>(i)])
            continue;
        const auto has = [set](const char* key) { return set->hasProperty(key); };
        const auto get = [set](const char* key) { return set->getProperty(key); };
        const int clipIndex = static_cast<int>(get("clip"));
        auto* slot = editableClipSlot(clipIndex);
        if (slot == nullptr)
            continue;
        // Only these properties affect the schedule entry; a change of gain or pitch alone leaves
        // it in place.
        const bool timing = has("rowId") || has("startSec") || has("lengthSec") || has("inFileOffsetSec");
        int targetRow = slot->rowId;
        if (has("rowId"))
        {
            // Settled before anything is changed, so that an unknown row leaves the clip as it
            // was.
            targetRow = resolveRowReference(static_cast<int>(get("rowId")));
            if (targetRow < 0)
                continue;
        }
        // slot->rowId must still name the old row here, as that is where the entry is filed.
        if (timing)
            engine.schedules.removeRoutedScheduleEntry(slot->rowId, clipIndex);
        // A hosted clip moved beforehand already has its target as rowId and skips this. The row
        // lists are changed directly because the schedule entry is handled separately, before and
        // after.
        if (targetRow != slot->rowId)
        {
            slots.removeFromRow(slot->rowId, clipIndex);
            slot->rowId = targetRow;
            slots.addToRow(targetRow, clipIndex);
        }
        if (has("startSec"))
            slot->startSeconds = placement(static_cast<double>(get("startSec")));
        if (has("lengthSec"))
            slot->lengthSeconds = placement(static_cast<double>(get("lengthSec")));
        if (has("inFileOffsetSec"))
            slot->inFileOffsetSeconds = placement(static_cast<double>(get("inFileOffsetSec")));
        if (auto* clip = getTimelineClipProcessor(*slot))
        {
            if (timing)
                clip->setTimeline(slot->startSeconds, slot->lengthSeconds, slot->inFileOffsetSeconds);
            if (has("gain"))
                clip->setGain(slot->gain = ClipMixSettings::clampedGain(floatOf(get("gain"))));
            if (has("extraGainLinear"))
                clip->setExtraGainLinear(slot->extraGainLinear
                                         = ClipMixSettings::clampedExtraGain(floatOf(get("extraGainLinear"))));
            if (has("reversed"))
                clip->setReversed(slot->reversed = static_cast<bool>(get("reversed")));
            if (has("tempoRatio") || has("preservePitch"))
            {
                if (has("tempoRatio"))
                    slot->tempoRatio = ClipMixSettings::clampedTempoRatio(static_cast<double>(get("tempoRatio")));
                if (has("preservePitch"))
                    slot->preservePitch = static_cast<bool>(get("preservePitch"));
                // Ratio and pitch mode are set in one call, so an update carrying only one of them
                // sends the stored value of the other.
                clip->setStretch(slot->tempoRatio, slot->preservePitch);
            }
            if (has("pitchSemitones"))
                clip->setPitchSemitones(slot->pitchSemitones
                                        = ClipMixSettings::clampedPitch(floatOf(get("pitchSemitones"))));
            if (has("muted"))
                clip->setMuted(slot->muted = static_cast<bool>(get("muted")));
        }
        // Made again only once row and times are final, since the entry comes from the slot.
        if (timing)
            engine.schedules.addRoutedScheduleEntry(*slot);
        ++applied;
    }
    deferral.end();
    return applied;
}

// Unlike the timeline batch, this one writes all three fade values each time: an update with only
// fadeInSec sets the fade-out and the curve to 0. Placement doesn't change, so the schedule is
// left alone.
int ClipSlots::updateClipFadesBatch(const juce::Array<juce::var>& updates)
{
    if (updates.isEmpty())
        return 0;
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    int applied = 0;
    for (const auto& update : updates)
    {
        const auto* set = update.getDynamicObject();
        if (set == nullptr)
            continue;
        auto* slot = editableClipSlot(static_cast<int>(set->getProperty("clip")));
        if (slot == nullptr)
            continue;
        slot->fadeInSeconds = placement(static_cast<double>(set->getProperty("fadeInSec")));
        slot->fadeOutSeconds = placement(static_cast<double>(set->getProperty("fadeOutSec")));
        slot->fadeCurve = juce::jlimit(0, 2, static_cast<int>(set->getProperty("fadeCurve")));
        if (auto* clip = getTimelineClipProcessor(*slot))
            clip->setFades(slot->fadeInSeconds, slot->fadeOutSeconds, slot->fadeCurve);
        ++applied;
    }
    return applied;
}

// Moves a clip in one step, or in three for a hosted instrument: copy what the new processor needs
// under the mutex, load it with the mutex free, then lock again and swap only if the clip is still
// the one copied. True also when the clip is already on the target row.
bool ClipSlots::moveClipToRow(int clipIndex, int rowReference)
{
    // A hosted-instrument clip needs a processor on the target row's
    // instance; every other clip keeps its processor. That processor is
    // loaded without engineMutex: a load takes the plug-in guard lock, which
    // state restores take before engineMutex.
    std::optional<MidiClipLoadRequest> request;
    // Kept only to compare identity after the load; it is never dereferenced, as the processor may
    // be gone by then.
    const juce::AudioProcessor* movedProcessor = nullptr;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        auto* slot = slots.activeSlot(clipIndex);
        if (slot == nullptr)
            return false;
        const int target = resolveRowReference(rowReference);
        if (target < 0)
            return false;
        if (target == slot->rowId)
            return true;
        const auto processor = slot->loadProcessor();
        if (dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get()) == nullptr)
        {
            // The usual case: row list, record and schedule change together and the processor
            // plays on. rowId changes between the two calls because the removal needs the old row
            // and the new entry the new one.
            ScopedRoutedScheduleDeferral deferral(engine.schedules);
            removeClipFromRow(slot->rowId, clipIndex);
            slot->rowId = target;
            addClipToRow(target, clipIndex);
            deferral.end();
            return true;
        }
        movedProcessor = processor.get();
        request.emplace();
        request->rowId = target;
        request->instrumentId = slot->instrumentId;
        request->instrumentName = slot->instrumentName;
        // If the target row already has an instrument, the clip takes on that one's identity;
        // otherwise it brings its own to the row.
        if (const auto cached = rowInstruments.find(target); cached != rowInstruments.end())
            if (const auto* owner = dynamic_cast<ExternalMidiPluginClipProcessor*>(cached->second.get()))
            {
                request->instrumentId = owner->getPluginIdentifier();
                request->instrumentName = owner->getName();
            }
        // Copies, because the slot can be edited or emptied while the instrument loads. They also
        // serve as the reference for the staleness check.
        request->notes = slot->notes;
        request->params = slot->instrumentParams;
        request->sourceTempoBpm = slot->sourceTempoBpm;
    }

    juce::String error;
    // Declared before the lock: a processor this move no longer wants goes
    // after the mutex is released.
    std::shared_ptr<juce::AudioProcessor> rebuilt = createMidiInstrumentForRow(*request, error);
    // Null when the load failed or gave another kind of processor; the clip then stays on its old
    // row, untouched.
    auto* clip = dynamic_cast<TimelineClipProcessorBase*>(rebuilt.get());
    if (clip == nullptr)
        return false;

    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    // Looked up again, as the earlier pointer may no longer be valid after the mutex was released.
    auto* slot = slots.activeSlot(clipIndex);
    // The clip changed or went while its new processor loaded: this move is stale.
    const auto sameNotes = [](const std::vector<MidiClipNote>& a, const std::vector<MidiClipNote>& b) {
        // With both end iterators given, lists of different length compare unequal, so an added or
        // deleted note is noticed too.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MidiClipNote& x, const MidiClipNote& y) {
            return x.id == y.id && x.pitch == y.pitch && x.startBeat == y.startBeat && x.lengthBeats == y.lengthBeats
                && x.velocity == y.velocity;
        });
    };
    // Compares what the new processor was built from: same old processor, same target row, notes,
    // parameters and source tempo. Timing and mix are left out because they are copied from the
    // slot below.
    if (slot == nullptr || slot->loadProcessor().get() != movedProcessor || resolveRowReference(rowReference) != request->rowId
        || ! sameNotes(slot->notes, request->notes) || slot->instrumentParams != request->params
        || slot->sourceTempoBpm != request->sourceTempoBpm)
        return false;
    engine.devices().prepareProcessorForDevice(*rebuilt);
    slot->instrumentId = request->instrumentId;
    slot->instrumentName = request->instrumentName;
    // Read from the slot as it is now, so a trim or fader move made during the load isn't lost.
    clip->setTimeline(slot->startSeconds, slot->lengthSeconds, slot->inFileOffsetSeconds);
    clip->setStretch(slot->tempoRatio, slot->preservePitch);
    clip->setPitchSemitones(slot->pitchSemitones);
    clip->setMuted(slot->muted);
    clip->setGain(slot->gain);
    clip->setExtraGainLinear(slot->extraGainLinear);
    clip->setPan(slot->pan);
    // Opened once the new processor is fully set up, so the new entry never refers to one without
    // its timing and mix.
    ScopedRoutedScheduleDeferral deferral(engine.schedules);
    removeClipFromRow(slot->rowId, clipIndex);
    slot->rowId = request->rowId;
    // Swaps in the new processor and retires the one it replaces in a single step; the slot is
    // never left without one.
    engine.retireProcessor(std::atomic_exchange(&slot->processor, rebuilt));
    addClipToRow(request->rowId, clipIndex);
    deferral.end();
    // Instrument lanes of this clip are still bound to the replaced processor until this runs.
    rebindClipAutomation(clipIndex);
    return true;
}

// The clip's length on the timeline, which a trim changes, not the length of its source file; 0
// when no clip is loaded.
double ClipSlots::getTrackDuration(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto* slot = activeSlot(clipIndex);
    return slot != nullptr ? slot->lengthSeconds : 0.0;
}

// The engine's transport time, the same for every loaded clip and not measured from the clip's
// start.
double ClipSlots::getCurrentPosition(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    return activeSlot(clipIndex) != nullptr ? engine.getTransportSeconds() : 0.0;
}

} // namespace tramelo_engine
