// Editing a hosted instrument plug-in from the application: its editor window
// (one per row, shared by the row's live instrument and its clips), its state,
// its parameters and the parameter lanes of MIDI clips. Message thread only;
// every operation fails silently. Windows open after the engine mutex is
// released, since plug-in editor code may call back into the engine.
#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/effects/effect_chain_edits.h"
#include "engine_plugin/engine/editor_window_keys.h"

#include <algorithm>
#include <limits>

namespace tramelo_engine
{
namespace
{
const juce::String instrumentTitlePrefix { "Instrument" };

// A null processor or one of another type fails the cast and gives false, as does a hosted one
// whose instrument is missing or not yet prepared.
bool isPreparedHostedInstrument(const juce::AudioProcessor* processor)
{
    const auto* hosted = dynamic_cast<const ExternalMidiPluginClipProcessor*>(processor);
    return hosted != nullptr && hosted->getHostedInstrument() != nullptr && hosted->getHostedInstrument()->isPrepared();
}

// Unlike the check above, this does not ask whether the instrument is prepared. The raw pointer
// carries no ownership: callers hold the processor's shared pointer for as long as they use it.
juce::AudioPluginInstance* hostedInstanceOf(const juce::AudioProcessor* processor)
{
    const auto* hosted = dynamic_cast<const ExternalMidiPluginClipProcessor*>(processor);
    if (hosted == nullptr || hosted->getHostedInstrument() == nullptr)
        return nullptr;
    return hosted->getHostedInstrument()->getInstance();
}

// Null for an inactive index as well as for a slot that is not MIDI, so callers need one test for
// both.
const ClipSlot* loadedMidiSlot(const ClipSlotTable& slots, int clipIndex)
{
    const auto* slot = slots.activeSlot(clipIndex);
    return slot != nullptr && slot->isMidi ? slot : nullptr;
}
} // namespace

bool JuceEngine::openLiveMidiInstrumentRowEditor(int rowId)
{
    // Declared outside the locked block: it keeps its reference to the instrument after the
    // unlock, so the window opens on a living processor even if the row changes in between.
    EditorSource source;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        const int rowIndex = rowIndexForId(rowId);
        if (rowIndex < 0)
            return false;
        const auto& instrument = rows[static_cast<size_t>(rowIndex)].liveInstrument;
        if (! isPreparedHostedInstrument(instrument.get()))
            return false;
        // A prepared instrument is not enough: the live voice must exist, belong to this row and
        // play this same processor. While the voice still holds a replaced instrument, no window
        // opens.
        const auto voice = liveRowVoice.load();
        if (voice == nullptr || voice->rowId != rowId || voice->processor != instrument)
            return false;
        source.processor = instrument;
    }
    return hosting.openEditorWindow(liveRowEditorKey(rowId), std::move(source), instrumentTitlePrefix, true);
}

bool JuceEngine::openMidiClipPluginEditor(int clipIndex)
{
    // Comes before every check, so the clip is made the live input target even when the call then
    // returns false.
    liveNotes.setLiveMidiInputTargetClip(clipIndex);
    EditorSource source;
    std::int32_t rowId = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock(engineMutex);
        const auto* slot = loadedMidiSlot(clips.table(), clipIndex);
        if (slot == nullptr)
            return false;
        auto processor = slot->loadProcessor();
        if (processor == nullptr)
            return false;
        if (dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get()) != nullptr)
        {
            if (! isPreparedHostedInstrument(processor.get()))
                return false;
            // The row's owner of the shared instance: its name is the plug-in's.
            if (const auto owner = clips.rowHostedInstruments().find(slot->rowId);
                owner != clips.rowHostedInstruments().end() && owner->second != nullptr)
                processor = owner->second;
        }
        source.processor = std::move(processor);
        rowId = slot->rowId;
    }
    // The key is made from the row, not the clip: clips 3 and 7 on one row ask for the same
    // window, the one the live instrument uses too.
    return hosting.openEditorWindow(liveRowEditorKey(rowId), std::move(source), instrumentTitlePrefix, true);
}

juce::String JuceEngine::getMidiClipPluginState(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    if (loadedMidiSlot(clips.table(), clipIndex) == nullptr)
        return {};
    // With a processor loaded, its current state is first taken into the slot; without one, the
    // state the slot already holds is returned.
    auto& slot = clips.table()[clipIndex];
    if (auto* processor = clips.getClipProcessor(slot))
        getHostedInstrumentState(processor, slot.hostedInstrumentState);
    // JUCE writes the size first, so an empty block would encode as "0."; no state is answered
    // with an empty string instead.
    return slot.hostedInstrumentState.isEmpty() ? juce::String() : slot.hostedInstrumentState.toBase64Encoding();
}

void JuceEngine::setMidiClipPluginParameter(int clipIndex, const juce::String& parameterId, float value)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto* slot = loadedMidiSlot(clips.table(), clipIndex);
    if (slot == nullptr)
        return;
    const auto processor = slot->loadProcessor();
    auto* instance = hostedInstanceOf(processor.get());
    if (instance == nullptr)
        return;
    ParameterBinding binding;
    // Values are normalised: 1.7 is set as 1.0 and -0.2 as 0.0. An id that binds nothing changes
    // no parameter.
    if (bindProcessorParameter(binding, *instance, parameterId.trim(), false))
        binding.parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, value));
    wakeGraph();
}

void JuceEngine::setMidiClipPluginAutomationPoints(int clipIndex, const juce::String& parameterId,
                                                   std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    const auto id = parameterId.trim();
    if (loadedMidiSlot(clips.table(), clipIndex) == nullptr || id.isEmpty())
        return;
    // Plug-in lanes reuse the effect lane type with the clip index in effectIndex; the loop below
    // finds the lane again by clip and trimmed id.
    setEffectLanePoints(automationModel.midiPluginLanes(), clipIndex, id, 0.0f, 1.0f, std::move(points));
    // NaN equals no value, itself included, so a lane just edited cannot pass for one whose value
    // is already applied.
    for (auto& lane : automationModel.midiPluginLanes())
        if (lane.effectIndex == clipIndex && lane.parameterId == id)
            lane.lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
    automationModel.rebuildAutomationSnapshot();
}

void JuceEngine::clearMidiClipPluginAutomation(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    automationModel.removeMidiPluginLanesOfClip(clipIndex);
    automationModel.rebuildAutomationSnapshot();
}

std::vector<JuceEngine::EffectAutomationLane> JuceEngine::getMidiClipPluginLanes(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engineMutex);
    std::vector<EffectAutomationLane> lanes;
    const auto& all = automationModel.midiPluginLanes();
    std::copy_if(all.begin(), all.end(), std::back_inserter(lanes),
                 [clipIndex](const EffectAutomationLane& lane) { return lane.effectIndex == clipIndex; });
    return lanes;
}

// Takes no lock although it reads the clip table, so callers must hold engineMutex. Each failure
// gives a default binding; one that failed to bind is dropped, not returned half filled.
ParameterBinding JuceEngine::resolveMidiPluginTarget(int clipIndex, const juce::String& parameterId)
{
    ParameterBinding binding;
    const auto* slot = clips.activeSlot(clipIndex);
    if (slot == nullptr)
        return binding;
    auto processor = slot->loadProcessor();
    auto* instance = hostedInstanceOf(processor.get());
    if (instance == nullptr || ! bindProcessorParameter(binding, *instance, parameterId.trim(), false))
        return {};
    // The clip processor keeps the shared instance, and so the parameter, alive.
    binding.owningProcessor = std::move(processor);
    binding.processorOverride = instance;
    return binding;
}

} // namespace tramelo_engine
