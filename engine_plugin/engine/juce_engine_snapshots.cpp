#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/engine/track_input_processor.h"

#include <algorithm>

namespace tramelo_engine
{
namespace
{
// Drops due entries in order; the audio thread has had `threshold` complete
// renders since the object was replaced.
template <typename T, typename Extra>
void releaseDue(std::vector<JuceEngine::RetireEntry<T>>& list, std::uint64_t now, std::uint64_t threshold, Extra&& extra)
{
    std::erase_if(list, [&](JuceEngine::RetireEntry<T>& entry) {
        return now >= entry.epoch && now - entry.epoch >= threshold && extra(entry);
    });
}
} // namespace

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

void JuceEngine::retireProcessor(std::shared_ptr<juce::AudioProcessor> processor)
{
    if (processor == nullptr)
        return;
    retiredProcessors.push_back({ std::move(processor), retireEpoch.load() });
    if (! isTimerRunning())
        startTimer(retireTimerMs);
}

void JuceEngine::collectRetiredSnapshots()
{
    // Row schedule maps and routed clip items join here with the clip playback code.
}

void JuceEngine::collectRetiredObjects()
{
    collectRetiredSnapshots();
    const auto now = retireEpoch.load();
    std::vector<std::shared_ptr<juce::AudioProcessor>> voiceProcessors;
    releaseDue(retiredLiveRowVoices, now, processorRetireEpochs, [&](auto& entry) {
        if (entry.object != nullptr && entry.object->processor != nullptr)
            voiceProcessors.push_back(entry.object->processor);
        return true;
    });
    for (auto& processor : voiceProcessors)
        retireProcessor(std::move(processor));
    releaseDue(retiredProcessors, now, processorRetireEpochs, [](auto& entry) {
        if (entry.object.use_count() != 1)
            return false;
        entry.object->releaseResources();
        return true;
    });
}

bool JuceEngine::stopRetireTimerIfIdle()
{
    if (retiredAutomationSnapshots.empty() && retiredLoopRegions.empty() && retiredLiveRowVoices.empty()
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
    releaseDue(retiredAutomationSnapshots, retireEpoch.load(), snapshotRetireEpochs, [](auto&) { return true; });
    releaseDue(retiredLoopRegions, retireEpoch.load(), snapshotRetireEpochs, [](auto&) { return true; });
    collectRetiredObjects();
    stopRetireTimerIfIdle();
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
    auto previous = std::atomic_exchange(&liveRowVoice, std::shared_ptr<LiveRowVoiceSnapshot>());
    liveRowVoiceRaw.store(nullptr);
    if (previous == nullptr)
        return;
    closeEditorWindowAsync("row-live:" + juce::String(previous->rowId));
    retiredLiveRowVoices.push_back({ std::move(previous), retireEpoch.load() });
    if (! isTimerRunning())
        startTimer(retireTimerMs);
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
