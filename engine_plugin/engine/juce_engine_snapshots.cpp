#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/track_input_processor.h"

#include <algorithm>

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
}

std::shared_ptr<const JuceEngine::MeterReadoutSnapshot> JuceEngine::getMeterReadouts() const
{
    const juce::SpinLock::ScopedLockType lock(meterReadoutsLock);
    return meterReadouts;
}

std::vector<float> JuceEngine::getRowMeterValues(int rowIndex) const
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
    retiredProcessors.retire(std::move(processor), retireEpoch.load());
    startRetireTimer();
}

void JuceEngine::collectRetiredSnapshots()
{
    // Row schedule maps and routed clip items join here with the clip playback code.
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
    if (retiredAutomationSnapshots.empty() && ! loopRegions.hasRetired() && ! liveRowVoice.hasRetired()
        && retiredProcessors.empty())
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
    retiredAutomationSnapshots.collect(now, snapshotRetireEpochs);
    loopRegions.collect(now);
    collectRetiredObjects();
    stopRetireTimerIfIdle();
}

void JuceEngine::rebuildAutomationSnapshot()
{
    if (clipLoadDepth > 0)
    {
        automationRebuildPending = true;
        return;
    }
    // The lanes are compiled by the automation code; until then the snapshot
    // carries nothing and the bus processors run on their own parameters.
}

bool JuceEngine::rebuildRoutedClipSchedule()
{
    // No clip is routed before the clip playback code indexes one, so every
    // row input keeps an empty schedule.
    routedDirtyRows.clear();
    for (auto& row : rows)
        if (row.inputProcessor != nullptr)
            row.inputProcessor->setSchedule(nullptr);
    return true;
}

void JuceEngine::clearLiveRowVoice()
{
    const auto previous = liveRowVoice.load();
    if (previous == nullptr)
        return;
    liveRowVoice.publish(nullptr, retireEpoch.load());
    closeEditorWindowAsync("row-live:" + juce::String(previous->rowId));
    startRetireTimer();
}

std::shared_ptr<juce::AudioProcessor> JuceEngine::removeClipNodes(int clipIndex, UpdateKind updateKind)
{
    if (clipIndex < 0 || clipIndex >= static_cast<int>(clipSlots.size()))
        return nullptr;
    auto& slot = clipSlots[static_cast<size_t>(clipIndex)];
    if (! slot.active)
        return nullptr;
    slot.graphAttached = false;
    for (const auto id : slot.nodeIds)
    {
        if (hasNode(id))
            playbackGraph.removeNode(id, updateKind);
        closeEditorWindowForNode(static_cast<int>(id.uid));
    }
    auto processor = std::move(slot.processor);
    if (liveMidiTargetClipId == clipIndex)
        liveMidiTargetClipId = -1;
    slot = ClipSlot {};
    return processor;
}

void JuceEngine::closeEditorWindowAsync(const juce::String& key)
{
    if (openEditorWindows.find(key) == openEditorWindows.end())
        return;
    juce::MessageManager::callAsync([this, key] { openEditorWindows.erase(key); });
}

void JuceEngine::closeEditorWindowForNode(int nodeId)
{
    closeEditorWindowAsync("node:" + juce::String(nodeId));
}

void JuceEngine::renderRoutedClips(std::int32_t, const RowRoutedClipSchedule*, juce::AudioBuffer<float>&,
                                   juce::MidiBuffer&, juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
    // Clip rendering arrives with the clip playback code; the row's input
    // (monitored audio, test sources) passes through untouched.
}

} // namespace tramelo_engine
