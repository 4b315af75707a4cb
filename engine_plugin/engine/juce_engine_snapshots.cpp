#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/clips/timeline_clip_processor_base.h"
#include "engine_plugin/engine/editor_window_keys.h"

#include <algorithm>
#include <new>

namespace tramelo_engine
{

void JuceEngine::publishMeterReadouts()
{
    auto snapshot = std::make_shared<MeterReadoutSnapshot>();
    snapshot->rows.reserve(rows.size());
    for (auto& row : rows)
    {
        if (row.meterState == nullptr)
            row.meterState = std::make_shared<StereoMeterState>();
        auto state = row.meterState;
        // A group's leading row shows the group bus level.
        for (const auto& group : trackGroups)
            if (! group.rowIds.isEmpty() && group.rowIds.getFirst() == row.rowId && group.meterState != nullptr)
            {
                state = group.meterState;
                break;
            }
        snapshot->rows.push_back(std::move(state));
    }
    std::shared_ptr<const MeterReadoutSnapshot> published = std::move(snapshot);
    {
        const juce::SpinLock::ScopedLockType lock(meterReadoutsLock);
        std::swap(meterReadouts, published);
    }
    batches.settled(GraphMutationBatches::HeldWork::meterReadouts);
}

void JuceEngine::publishMeterReadoutsUnlessHeld()
{
    if (! batches.deferWhileCallbackHeld(GraphMutationBatches::HeldWork::meterReadouts))
        publishMeterReadouts();
}

std::shared_ptr<const JuceEngine::MeterReadoutSnapshot> JuceEngine::getMeterReadouts()
{
    if (batches.owes(GraphMutationBatches::HeldWork::meterReadouts))
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        try
        {
            if (batches.owes(GraphMutationBatches::HeldWork::meterReadouts))
                publishMeterReadouts();
        }
        catch (const std::bad_alloc&)
        {
            // The readouts as last published; still owed.
        }
    }
    return publishedMeterReadouts();
}

std::shared_ptr<const JuceEngine::MeterReadoutSnapshot> JuceEngine::publishedMeterReadouts() const
{
    const juce::SpinLock::ScopedLockType lock(meterReadoutsLock);
    return meterReadouts;
}

void JuceEngine::setRowMetersEnabled(bool enabled)
{
    // The meters froze while off, and the editor let its own fall to zero
    // meanwhile: resuming from the frozen levels, a row silent in the next
    // play would first show (and hold as its peak) the level of the last.
    // The stages write nothing while off, so clearing before the switch
    // races with none of them.
    if (enabled && ! rowMetersEnabled.load(std::memory_order_relaxed))
    {
        const std::scoped_lock lock(engineMutex);
        for (const auto& row : rows)
            if (row.meterState != nullptr)
                clearMeter(*row.meterState);
        for (const auto& group : trackGroups)
            if (group.meterState != nullptr)
                clearMeter(*group.meterState);
    }
    rowMetersEnabled.store(enabled, std::memory_order_release);
}

std::vector<float> JuceEngine::getRowMeterValues(int rowIndex)
{
    const auto snapshot = getMeterReadouts();
    if (snapshot == nullptr || rowIndex < 0 || rowIndex >= static_cast<int>(snapshot->rows.size()))
        return { 0.0f, 0.0f, 0.0f, 0.0f };
    const auto& state = snapshot->rows[static_cast<size_t>(rowIndex)];
    if (state == nullptr)
        return { 0.0f, 0.0f, 0.0f, 0.0f };
    return { state->peakLeft, state->peakRight, state->rmsLeft, state->rmsRight };
}

void JuceEngine::startRetireTimer()
{
    if (! isTimerRunning())
        startTimer(retireTimerMs);
}

void JuceEngine::retireProcessor(std::shared_ptr<juce::AudioProcessor> processor)
{
    if (processor == nullptr)
        return;
    // Whatever the clip left sounding on a shared instrument ends at its next render.
    if (auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get()))
        hosted->releaseSentNotes();
    retiredProcessors.retire(std::move(processor), retireEpoch.load());
    startRetireTimer();
}

void JuceEngine::collectRetiredSnapshots()
{
    const auto now = retireEpoch.load();
    schedules.collect(now);
}

void JuceEngine::collectRetiredObjects()
{
    collectRetiredSnapshots();
    const auto now = retireEpoch.load();
    // A voice's processor waits its own grace period after the snapshot's.
    std::vector<std::shared_ptr<juce::AudioProcessor>> voiceProcessors;
    liveRowVoice.collect(now, [&](const std::shared_ptr<LiveRowVoiceSnapshot>& voice) {
        if (voice != nullptr && voice->processor != nullptr)
            voiceProcessors.push_back(voice->processor);
        return true;
    });
    for (auto& processor : voiceProcessors)
        retireProcessor(std::move(processor));
    retiredProcessors.collect(now, processorRetireEpochs, [](const std::shared_ptr<juce::AudioProcessor>& processor) {
        // Freed only when unshared; releaseResources runs here, off the audio thread.
        if (processor.use_count() != 1)
            return false;
        processor->releaseResources();
        return true;
    });
}

bool JuceEngine::stopRetireTimerIfIdle()
{
    if (! automationModel.published().hasRetired() && ! loopRegions.hasRetired() && ! liveRowVoice.hasRetired()
        && retiredProcessors.empty() && ! schedules.hasRetired())
    {
        stopTimer();
        return true;
    }
    return false;
}

void JuceEngine::timerCallback()
{
    // Never block the message thread on the engine.
    std::unique_lock<std::recursive_mutex> lock(engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return;
    const auto now = retireEpoch.load();
    automationModel.published().collect(now);
    loopRegions.collect(now);
    collectRetiredObjects();
    stopRetireTimerIfIdle();
}

void JuceEngine::clearLiveRowVoice()
{
    const auto previous = liveRowVoice.load();
    if (previous == nullptr)
        return;
    liveRowVoice.publish(nullptr, retireEpoch);
    // Its held keys are silenced below and their releases reach no target
    // any more: left in the held-note table they would keep the graph awake.
    rest.forgetHeldNotes();
    if (auto* voice = dynamic_cast<TimelineClipProcessorBase*>(previous->processor.get()))
        voice->addPendingFlags(1);
    // A withdrawn voice renders no more block to act on that flag: what it
    // left sounding ends at the instance's next render, which the row gives
    // it even without clips, not when the voice is freed.
    if (auto* hosted = dynamic_cast<ExternalMidiPluginClipProcessor*>(previous->processor.get()))
    {
        hosted->releaseSentNotes();
        schedules.releaseInstrument(previous->rowId, hosted->getHostedInstrument());
    }
    hosting.closeEditorWindowAsync(liveRowEditorKey(previous->rowId));
    if (const int index = rowIndexForId(previous->rowId); index >= 0)
    {
        rows[static_cast<size_t>(index)].liveInstrument.reset();
        rows[static_cast<size_t>(index)].liveInstrumentId = {};
    }
    startRetireTimer();
}

} // namespace tramelo_engine
