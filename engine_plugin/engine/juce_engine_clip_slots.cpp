/*
 * Loads, edits, moves and unloads clips, keeping three things in step: the clip slot, the
 * processor that plays it and the routed schedule entry of its row. Loading builds the processor
 * first and then installs it under engineMutex, with a rollback if the schedule cannot be
 * published. Edits store the value in the slot and pass it to the processor. Changes to row or
 * timing take the old schedule entry out before the slot changes and add a new one afterwards,
 * inside a deferral that joins both into one update. Replaced processors are retired, not
 * destroyed on the spot.
 */
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/editor_window_keys.h"

#include "embedding/common/checked_clamp.h"
#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor.h"

#include <cmath>
#include <new>
#include <optional>

namespace tramelo_engine
{
namespace
{
// Placement values: 0 or more, not a number reads 0.
double placement(double seconds) noexcept
{
    // The comparison is false for NaN, so NaN gives 0 as well: -2.5 and NaN both read 0.0, while
    // 1.5 stays 1.5.
    return seconds > 0.0 ? seconds : 0.0;
}

float clampedFloat(double value, float low, float high, float fallback) noexcept
{
    return tramelo::finiteClamp(static_cast<float>(value), low, high, fallback);
}
} // namespace

// The slot's own processor wins over the one in its graph node. The returned pointer owns nothing
// and is valid only while the slot or node keeps the processor, so callers should hold engineMutex
// while they use it.
juce::AudioProcessor* JuceEngine::getClipProcessor(const ClipSlot& slot) const
{
    if (auto processor = slot.loadProcessor())
        return processor.get();
    return slot.graphNode != nullptr ? slot.graphNode->getProcessor() : nullptr;
}

// Null means either no processor or one that is not a timeline clip, so callers must check before
// use.
TimelineClipProcessorBase* JuceEngine::getTimelineClipProcessor(const ClipSlot& slot) const
{
    return dynamic_cast<TimelineClipProcessorBase*>(getClipProcessor(slot));
}

// Stricter than activeSlot: a slot that is active but has no processor counts as not editable.
ClipSlot* JuceEngine::editableClipSlot(int clipIndex)
{
    auto* slot = clipSlots.activeSlot(clipIndex);
    return slot != nullptr && getClipProcessor(*slot) != nullptr ? slot : nullptr;
}

// Accepts a row id or a row index and returns an id, with ids taking precedence. With row ids 5, 1
// and 9, reference 1 gives id 1, reference 2 matches no id and so gives the third row's id 9, and
// reference 3 gives -1.
int JuceEngine::resolveRowReference(int rowReference) const
{
    if (rowIndexForId(rowReference) >= 0)
        return rowReference;
    if (rowReference < 0 || rowReference >= static_cast<int>(rows.size()))
        return -1;
    return rows[static_cast<size_t>(rowReference)].rowId;
}

void JuceEngine::addClipToRow(int rowId, int clipIndex)
{
    // The table learns of the clip first, and the schedule entry is then built from its slot.
    // removeClipFromRow goes the other way round.
    clipSlots.addToRow(rowId, clipIndex);
    if (clipSlots.contains(clipIndex))
        addRoutedScheduleEntry(clipSlots[clipIndex]);
}

void JuceEngine::removeClipFromRow(int rowId, int clipIndex)
{
    removeRoutedScheduleEntry(rowId, clipIndex);
    clipSlots.removeFromRow(rowId, clipIndex);
}

// Returns 0 on success, 1 for a bad index or row id or during shutdown, 2 without an asset, 3 when
// memory runs out or the install fails, and 4 for any other exception. Exceptions thrown inside
// the try block do not leave this method.
int JuceEngine::loadClip(int clipIndex, int rowId, const juce::String& path,
                         std::shared_ptr<DecodedClipAudioAsset> asset, double startSeconds, double lengthSeconds,
                         double inFileOffsetSeconds)
{
    if (clipIndex < 0 || rowId < 0 || clipIndex > ClipSlotTable::maximumClipIndex || terminating)
        return 1;
    if (asset == nullptr)
        return 2;
    try
    {
        const double start = placement(startSeconds);
        const double offset = placement(inFileOffsetSeconds);
        // A length of 0 or less means the rest of the file. A 10 s asset with an offset of 3 s
        // gives 7 s, and an offset of 12 s gives 0 instead of a negative length.
        const double length = lengthSeconds > 0.0 ? lengthSeconds : std::max(0.0, asset->lengthSeconds() - offset);

        // Built and prepared before the engine mutex is taken.
        auto processor = std::make_shared<TimelineClipProcessor>(std::move(asset), path, clipEngineLinks());
        processor->setTimeline(start, length, offset);
        processor->setStretch(1.0, false);
        prepareProcessorForDevice(*processor);

        std::unique_lock<std::recursive_mutex> lock(engineMutex);
        // The slot stores the same cleaned values that the processor was given, so later edits and
        // schedule entries agree with what it plays.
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

// The caller must hold the mutex through lock, which is passed by reference because it is released
// and taken again inside. fill sets the fields specific to the kind of clip and may read the slot
// being replaced. The result is 0, or 3 when no row can be made or the schedule fails.
int JuceEngine::installClipProcessor(std::unique_lock<std::recursive_mutex>& lock, int clipIndex, int rowId,
                                     std::shared_ptr<juce::AudioProcessor> processor,
                                     const std::function<void(ClipSlot& fresh, const ClipSlot& current)>& fill)
{
    clipSlots.growToHold(clipIndex);
    // A clip needs a row, so an empty project gets one here. This also makes rows.front() valid
    // further down.
    if (rows.empty() && addRow("Row 1", 0, -1) < 0)
        return 3;
    ensureBusGraphInitialised(true);

    auto& slot = clipSlots[clipIndex];
    // A full copy of the slot being replaced. It keeps the old processor alive and is what the
    // rollback restores.
    std::optional<ClipSlot> previous;
    if (slot.active)
        previous = slot;

    beginRoutedScheduleDeferral();
    if (previous.has_value())
        removeClipFromRow(previous->rowId, clipIndex);
    // An id that matches no row falls back to the first row, so the load still succeeds.
    const int row = rowIndexForId(rowId) >= 0 ? rowId : rows.front().rowId;
    ClipSlot fresh;
    fresh.active = true;
    // The mute state belongs to the slot index and carries over to the new clip. Other fields
    // start from their defaults unless fill sets them.
    fresh.muted = slot.muted;
    fresh.clipIndex = clipIndex;
    fresh.rowId = row;
    fill(fresh, slot);
    slot = std::move(fresh);
    // Has to follow the move above, which overwrites the whole slot, and come before addClipToRow,
    // which makes the schedule entry from it.
    slot.storeProcessor(processor);
    addClipToRow(row, clipIndex);
    if (auto* clip = getTimelineClipProcessor(slot))
    {
        clip->setGain(2.0f);
        clip->setPan(0.0f);
    }

    // A false result means the new schedule did not take effect, so the slot must not stay filled.
    if (! endRoutedScheduleDeferral())
    {
        // Undo the slot so that nothing of the failed load stays.
        beginRoutedScheduleDeferral();
        removeClipFromRow(row, clipIndex);
        slot.takeProcessor();
        if (previous.has_value())
        {
            // Restores the old clip with its processor and puts it back on its former row, so a
            // failed replacement leaves the earlier clip in place.
            slot = *previous;
            addClipToRow(slot.rowId, clipIndex);
        }
        else
        {
            slot = ClipSlot {};
        }
        endRoutedScheduleDeferral();
        return 3;
    }
    slot.installed = true;

    // Other threads may change the table while the mutex is open, so the code below works from
    // previous and clipIndex and no longer uses slot.
    lock.unlock();
    lock.lock();
    if (previous.has_value())
    {
        // The old clip is dismantled only now that the new one is installed, so a failed load
        // never costs the user the clip that was there.
        auto old = previous->takeProcessor();
        if (auto* oldClip = dynamic_cast<TimelineClipProcessorBase*>(old.get()))
            oldClip->addPendingFlags(1);
        for (const auto id : previous->graphNodeIds)
            playbackGraph.removeNode(NodeID { id }, deferredUpdate);
        closeEditorWindowAsync(clipKey(clipIndex));
        if (previous->graphNode != nullptr)
        {
            closeEditorWindowForNode(static_cast<int>(previous->graphNode->nodeID.uid));
            playbackGraph.removeNode(previous->graphNode->nodeID, deferredUpdate);
        }
        if (previous->hasNodes())
            requestGraphRebuild(true);
        // Drops the references the copy still has, such as its graph node, before the old
        // processor is handed over for retirement.
        previous.reset();
        retireProcessor(std::move(old));
    }
    collectRetiredObjects();
    return 0;
}

// Decodes, or finds the shared asset, before any engine lock is taken. Result codes match those of
// loadClip, with 2 also covering a file that is missing or cannot be read.
int JuceEngine::loadClipFromFile(int clipIndex, int rowId, const juce::String& path, double startSeconds,
                                 double lengthSeconds, double inFileOffsetSeconds)
{
    if (clipIndex < 0 || rowId < 0 || clipIndex > ClipSlotTable::maximumClipIndex || terminating)
        return 1;
    try
    {
        auto asset = getOrDecodeClipAsset(juce::File(path));
        if (asset == nullptr)
            return 2;
        return loadClip(clipIndex, rowId, path, std::move(asset), startSeconds, lengthSeconds, inFileOffsetSeconds);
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

int JuceEngine::loadTrack(int index, const juce::String& path)
{
    // Row id 0 names no row: the clip lands on the first row.
    return loadClipFromFile(index, 0, path, 0.0, 0.0, 0.0);
}

// Empties the slot and hands its processor to the caller, who must retire it. Returns null for an
// inactive slot. Callers hold engineMutex and must read anything they need from the slot
// beforehand, because it is reset here.
std::shared_ptr<juce::AudioProcessor> JuceEngine::removeClipNodes(int clipIndex, UpdateKind updateKind)
{
    auto* slot = clipSlots.activeSlot(clipIndex);
    if (slot == nullptr)
        return nullptr;
    slot->installed = false;
    for (const auto id : slot->graphNodeIds)
        if (hasNode(NodeID { id }))
            playbackGraph.removeNode(NodeID { id }, updateKind);
    closeEditorWindowAsync(clipKey(clipIndex));
    auto processor = slot->takeProcessor();
    if (auto* clip = dynamic_cast<TimelineClipProcessorBase*>(processor.get()))
        clip->addPendingFlags(1);
    if (slot->graphNode != nullptr)
    {
        closeEditorWindowForNode(static_cast<int>(slot->graphNode->nodeID.uid));
        playbackGraph.removeNode(slot->graphNode->nodeID, updateKind);
    }
    // Needs the slot's rowId, so it has to run before the slot is reset.
    removeClipFromRow(slot->rowId, clipIndex);
    *slot = ClipSlot {};
    // Live MIDI aimed at this clip has lost its target, so the target is cleared and queued and
    // recorded input is discarded. Otherwise a later clip under the same index could receive it.
    if (liveMidiTargetClipId.load() == clipIndex)
    {
        liveMidiTargetClipId = -1;
        liveMidi.drain();
        liveMidi.clearRecord();
    }
    return processor;
}

void JuceEngine::requestGraphRebuildForClipNodes()
{
    // A project clip load or a batch takes the rebuild over.
    requestGraphRebuild(true);
}

// Returns false only for an index outside the table. Unloading a slot that is already empty counts
// as success.
bool JuceEngine::unloadClip(int clipIndex)
{
    std::shared_ptr<juce::AudioProcessor> processor;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        if (! clipSlots.contains(clipIndex))
            return false;
        if (! clipSlots[clipIndex].active)
            return true;
        removeMidiPluginLanesOfClip(clipIndex);
        rebuildAutomationSnapshot();
        // Has to be read before removeClipNodes resets the slot.
        const bool hadNodes = clipSlots[clipIndex].hasNodes();
        processor = removeClipNodes(clipIndex, deferredUpdate);
        if (hadNodes)
            requestGraphRebuildForClipNodes();
    }
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    retireProcessor(std::move(processor));
    collectRetiredObjects();
    return true;
}

// Returns the number of clips unloaded, 0 for an empty list or -1 on failure. Duplicates count
// once: 3, 3, 5 unloads two clips and returns 2.
int JuceEngine::unloadClips(const juce::Array<int>& clipIndices)
{
    if (clipIndices.isEmpty())
        return 0;
    juce::Array<int> distinct;
    for (const int index : clipIndices)
        distinct.addIfNotAlreadyThere(index);
    std::vector<std::shared_ptr<juce::AudioProcessor>> kept;
    int unloaded = 0;
    bool published = true;
    try
    {
        {
            const std::lock_guard<std::recursive_mutex> lock(engineMutex);
            if (clipSlots.empty())
                return -1;
            // Every index is checked before the first removal, so one inactive clip in the list
            // rejects the call with nothing changed.
            for (const int index : distinct)
                if (clipSlots.activeSlot(index) == nullptr)
                    return -1;
            bool hadNodes = false;
            // One deferral spans the whole loop, so the rows get a single schedule update instead
            // of one for each clip.
            beginRoutedScheduleDeferral();
            for (const int index : distinct)
            {
                removeMidiPluginLanesOfClip(index);
                hadNodes = hadNodes || clipSlots[index].hasNodes();
                if (auto processor = removeClipNodes(index, deferredUpdate))
                    kept.push_back(std::move(processor));
                ++unloaded;
            }
            published = endRoutedScheduleDeferral();
            if (unloaded > 0)
                rebuildAutomationSnapshot();
            if (hadNodes)
                requestGraphRebuildForClipNodes();
        }
        if (! kept.empty())
        {
            const std::lock_guard<std::recursive_mutex> lock(engineMutex);
            for (auto& processor : kept)
                retireProcessor(std::move(processor));
            collectRetiredObjects();
        }
    }
    catch (...)
    {
        return -1;
    }
    return published ? unloaded : -1;
}

// Shared frame for the setters below: it takes the mutex, finds the slot and runs edit on it.
// Without an editable slot nothing happens. clip is null when the processor is not a timeline
// clip, so an edit must check it; the slot value is stored either way.
template <typename Edit>
void JuceEngine::editClip(int clipIndex, Edit&& edit)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (auto* slot = editableClipSlot(clipIndex))
        edit(*slot, getTimelineClipProcessor(*slot));
}

void JuceEngine::setClipGain(int clipIndex, float gain)
{
    editClip(clipIndex, [gain](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // The range is 0 to 3, so 5.0 becomes 3.0. The fallback 2.0 equals the gain that
        // installClipProcessor gives a new clip.
        slot.gain = tramelo::finiteClamp(gain, 0.0f, 3.0f, 2.0f);
        if (clip != nullptr)
            clip->setGain(slot.gain);
    });
}

void JuceEngine::muteClip(int clipIndex, bool muted)
{
    editClip(clipIndex, [muted](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.muted = muted;
        if (clip != nullptr)
            clip->setMuted(muted);
    });
}

void JuceEngine::setClipExtraGainLinear(int clipIndex, float gain)
{
    editClip(clipIndex, [gain](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.extraGainLinear = tramelo::finiteClamp(gain, 0.0f, 64.0f, 1.0f);
        if (clip != nullptr)
            clip->setExtraGainLinear(slot.extraGainLinear);
    });
}

void JuceEngine::setClipPan(int clipIndex, float pan)
{
    // Stored as sent; the processor clamps.
    editClip(clipIndex, [pan](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.pan = pan;
        if (clip != nullptr)
            clip->setPan(pan);
    });
}

void JuceEngine::setClipFades(int clipIndex, double fadeInSeconds, double fadeOutSeconds, int curve)
{
    editClip(clipIndex, [=](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.fadeInSeconds = placement(fadeInSeconds);
        slot.fadeOutSeconds = placement(fadeOutSeconds);
        // Curve numbers outside 0 to 2 go to the nearest end: -1 becomes 0 and 7 becomes 2.
        slot.fadeCurve = juce::jlimit(0, 2, curve);
        if (clip != nullptr)
            clip->setFades(slot.fadeInSeconds, slot.fadeOutSeconds, slot.fadeCurve);
    });
}

void JuceEngine::setClipPitch(int clipIndex, float semitones)
{
    editClip(clipIndex, [semitones](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.pitchSemitones = tramelo::finiteClamp(semitones, -24.0f, 24.0f, 0.0f);
        if (clip != nullptr)
            clip->setPitchSemitones(slot.pitchSemitones);
    });
}

void JuceEngine::setClipReversed(int clipIndex, bool reversed)
{
    editClip(clipIndex, [reversed](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        slot.reversed = reversed;
        if (clip != nullptr)
            clip->setReversed(reversed);
    });
}

void JuceEngine::setClipStretchOptions(int clipIndex, double tempoRatio, bool preservePitch)
{
    editClip(clipIndex, [=](ClipSlot& slot, TimelineClipProcessorBase* clip) {
        // The ratio stays above zero: 0.01 becomes 0.05, and 50 becomes 20.
        slot.tempoRatio = tramelo::finiteClamp(tempoRatio, 0.05, 20.0, 1.0);
        slot.preservePitch = preservePitch;
        if (clip != nullptr)
            clip->setStretch(slot.tempoRatio, slot.preservePitch);
    });
}

bool JuceEngine::setClipTime(int clipIndex, double startSeconds, double lengthSeconds, double inFileOffsetSeconds)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    auto* slot = editableClipSlot(clipIndex);
    if (slot == nullptr)
        return false;
    beginRoutedScheduleDeferral();
    // The entry is taken out while the slot still has its old placement, and added again once the
    // new times are stored.
    removeRoutedScheduleEntry(slot->rowId, clipIndex);
    slot->startSeconds = placement(startSeconds);
    // A length of 0 stays 0 here; it does not stand for the rest of the file as it does in
    // loadClip.
    slot->lengthSeconds = placement(lengthSeconds);
    slot->inFileOffsetSeconds = placement(inFileOffsetSeconds);
    if (auto* clip = getTimelineClipProcessor(*slot))
        clip->setTimeline(slot->startSeconds, slot->lengthSeconds, slot->inFileOffsetSeconds);
    addRoutedScheduleEntry(*slot);
    endRoutedScheduleDeferral();
    return true;
}

// Applies partial updates, where a property that is absent leaves its value alone. Entries that
// are not objects, name no editable clip or refer to an unknown row are skipped, and the rest
// still apply. Returns the number of entries applied.
int JuceEngine::updateClipTimelineBatch(const juce::Array<juce::var>& updates)
{
    if (updates.isEmpty())
        return 0;
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (clipSlots.empty() || rows.empty())
        return 0;
    int applied = 0;
    beginRoutedScheduleDeferral();
    for (const auto& update : updates)
    {
        const auto* set = update.getDynamicObject();
        if (set == nullptr)
            continue;
        const auto has = [set](const char* key) { return set->hasProperty(key); };
        const auto get = [set](const char* key) { return set->getProperty(key); };
        const int clipIndex = static_cast<int>(get("clip"));
        auto* slot = editableClipSlot(clipIndex);
        if (slot == nullptr)
            continue;
        // Only these four properties affect the schedule, so an entry with just a gain leaves it
        // untouched.
        const bool timing = has("rowId") || has("startSec") || has("lengthSec") || has("inFileOffsetSec");
        int targetRow = slot->rowId;
        if (has("rowId"))
        {
            targetRow = resolveRowReference(static_cast<int>(get("rowId")));
            // Skips the entry before anything has been changed, so its other properties are not
            // applied either.
            if (targetRow < 0)
                continue;
        }
        if (timing)
            removeRoutedScheduleEntry(slot->rowId, clipIndex);
        if (targetRow != slot->rowId)
        {
            // Works on the table directly instead of through addClipToRow, because the schedule
            // entry must wait until the new times are stored below.
            clipSlots.removeFromRow(slot->rowId, clipIndex);
            slot->rowId = targetRow;
            clipSlots.addToRow(targetRow, clipIndex);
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
            // The clamped value goes to the slot and the processor in one expression, so the two
            // cannot differ.
            if (has("gain"))
                clip->setGain(slot->gain = clampedFloat(get("gain"), 0.0f, 3.0f, 2.0f));
            if (has("extraGainLinear"))
                clip->setExtraGainLinear(slot->extraGainLinear = clampedFloat(get("extraGainLinear"), 0.0f, 64.0f, 1.0f));
            if (has("reversed"))
                clip->setReversed(slot->reversed = static_cast<bool>(get("reversed")));
            if (has("tempoRatio") || has("preservePitch"))
            {
                if (has("tempoRatio"))
                    slot->tempoRatio = tramelo::finiteClamp(static_cast<double>(get("tempoRatio")), 0.05, 20.0, 1.0);
                if (has("preservePitch"))
                    slot->preservePitch = static_cast<bool>(get("preservePitch"));
                // Both stretch settings travel together. An entry with only a tempoRatio of 1.5
                // sends 1.5 with the preservePitch already in the slot.
                clip->setStretch(slot->tempoRatio, slot->preservePitch);
            }
            if (has("pitchSemitones"))
                clip->setPitchSemitones(slot->pitchSemitones = clampedFloat(get("pitchSemitones"), -24.0f, 24.0f, 0.0f));
            if (has("muted"))
                clip->setMuted(slot->muted = static_cast<bool>(get("muted")));
        }
        if (timing)
            addRoutedScheduleEntry(*slot);
        ++applied;
    }
    endRoutedScheduleDeferral();
    return applied;
}

// Unlike the timeline batch, this one does not keep absent values: a missing fadeInSec reads as 0.
// Each entry should therefore carry both fades and the curve.
int JuceEngine::updateClipFadesBatch(const juce::Array<juce::var>& updates)
{
    if (updates.isEmpty())
        return 0;
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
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

// Returns true without any work if the clip is already on the target row, and false for an
// inactive clip, an unknown row or an instrument that cannot be created.
bool JuceEngine::moveClipToRow(int clipIndex, int rowReference)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    auto* slot = clipSlots.activeSlot(clipIndex);
    if (slot == nullptr)
        return false;
    const int target = resolveRowReference(rowReference);
    if (target < 0)
        return false;
    if (target == slot->rowId)
        return true;
    // A hosted-instrument clip needs a processor on the target row's
    // instance; every other clip keeps its processor.
    std::shared_ptr<juce::AudioProcessor> rebuilt;
    if (dynamic_cast<ExternalMidiPluginClipProcessor*>(slot->loadProcessor().get()) != nullptr)
    {
        MidiClipLoadRequest request;
        request.rowId = target;
        request.instrumentId = slot->instrumentId;
        request.instrumentName = slot->instrumentName;
        // If the target row already has a hosted instrument, the clip takes on that one. Otherwise
        // it keeps the instrument it had.
        if (const auto cached = rowHostedInstrumentCache.find(target); cached != rowHostedInstrumentCache.end())
            if (const auto* owner = dynamic_cast<ExternalMidiPluginClipProcessor*>(cached->second.get()))
            {
                request.instrumentId = owner->getPluginIdentifier();
                request.instrumentName = owner->getName();
            }
        request.notes = slot->notes;
        request.params = slot->instrumentParams;
        request.sourceTempoBpm = slot->sourceTempoBpm;
        juce::String error;
        auto processor = createMidiInstrumentForRow(request, error);
        auto* clip = dynamic_cast<TimelineClipProcessorBase*>(processor.get());
        // Nothing in the slot has been changed up to here, so a failure leaves the clip playing on
        // its old row.
        if (clip == nullptr)
            return false;
        prepareProcessorForDevice(*processor);
        slot->instrumentId = request.instrumentId;
        slot->instrumentName = request.instrumentName;
        // The new processor knows nothing of the clip's earlier edits, so placement and sound
        // settings are copied over from the slot.
        clip->setTimeline(slot->startSeconds, slot->lengthSeconds, slot->inFileOffsetSeconds);
        clip->setStretch(slot->tempoRatio, slot->preservePitch);
        clip->setPitchSemitones(slot->pitchSemitones);
        clip->setMuted(slot->muted);
        clip->setGain(slot->gain);
        clip->setExtraGainLinear(slot->extraGainLinear);
        clip->setPan(slot->pan);
        rebuilt = std::move(processor);
    }
    beginRoutedScheduleDeferral();
    removeClipFromRow(slot->rowId, clipIndex);
    slot->rowId = target;
    if (rebuilt != nullptr)
        retireProcessor(std::atomic_exchange(&slot->processor, rebuilt));
    addClipToRow(target, clipIndex);
    endRoutedScheduleDeferral();
    return true;
}

// Gives the length placed on the timeline, which can be shorter than the source file, or 0.0 for
// an inactive clip.
double JuceEngine::getTrackDuration(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto* slot = activeClipSlot(clipIndex);
    return slot != nullptr ? slot->lengthSeconds : 0.0;
}

// The position is that of the transport and so is the same for every active clip; it is not
// measured from the clip's start.
double JuceEngine::getCurrentPosition(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    return activeClipSlot(clipIndex) != nullptr ? getTransportSeconds() : 0.0;
}

} // namespace tramelo_engine
