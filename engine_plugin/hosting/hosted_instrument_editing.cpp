/*
 * Turns a row id or clip index into the hosted plug-in instance behind it, then opens its editor,
 * reads its state, sets a parameter or edits its automation lanes. A clip is looked up as an
 * active slot, its processor is loaded from there, and the instance is reached through the
 * ExternalMidiPluginClipProcessor around it. Lane edits change the model first and then rebuild
 * the automation snapshot from it. resolveMidiPluginTarget takes no lock of its own; the other
 * methods hold the engine mutex while they use the engine's tables.
 */
#include "engine_plugin/hosting/hosted_instrument_editing.h"

#include "engine_plugin/engine/juce_engine.h"

#include "engine_plugin/clips/external_midi_plugin_clip_processor.h"
#include "engine_plugin/effects/effect_chain_edits.h"
#include "engine_plugin/engine/editor_window_keys.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tramelo_engine
{
namespace
{
const juce::String instrumentTitlePrefix { "Instrument" };

// Null gives false as well, since a dynamic_cast of null is null, so an empty live instrument can
// be passed straight in.
bool isPreparedHostedInstrument(const juce::AudioProcessor* processor)
{
    const auto* hosted = dynamic_cast<const ExternalMidiPluginClipProcessor*>(processor);
    return hosted != nullptr && hosted->getHostedInstrument() != nullptr && hosted->getHostedInstrument()->isPrepared();
}

// The pointer is borrowed: whoever uses it must hold the processor's shared pointer for as long.
juce::AudioPluginInstance* hostedInstanceOf(const juce::AudioProcessor* processor)
{
    const auto* hosted = dynamic_cast<const ExternalMidiPluginClipProcessor*>(processor);
    if (hosted == nullptr || hosted->getHostedInstrument() == nullptr)
        return nullptr;
    return hosted->getHostedInstrument()->getInstance();
}

// A slot that is not MIDI gives null just as a missing one does, so callers need a single test.
const ClipSlot* loadedMidiSlot(const ClipSlotTable& slots, int clipIndex)
{
    const auto* slot = slots.activeSlot(clipIndex);
    return slot != nullptr && slot->isMidi ? slot : nullptr;
}
} // namespace

bool HostedInstrumentEditing::openLiveMidiInstrumentRowEditor(int rowId)
{
    EditorSource source;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const int rowIndex = engine.rowIndexForId(rowId);
        if (rowIndex < 0)
            return false;
        const auto& instrument = engine.rows[static_cast<size_t>(rowIndex)].liveInstrument;
        if (! isPreparedHostedInstrument(instrument.get()))
            return false;
        // The row's voice must already be playing this very instrument. The voice is loaded once,
        // so the three tests all judge the same one.
        const auto voice = engine.liveRowVoice.load();
        if (voice == nullptr || voice->rowId != rowId || voice->processor != instrument)
            return false;
        source.processor = instrument;
        source.edits = hostedInstanceOf(instrument.get());
    }
    return engine.hosting.openEditorWindow(liveRowEditorKey(rowId), std::move(source), instrumentTitlePrefix, true);
}

bool HostedInstrumentEditing::openMidiClipPluginEditor(int clipIndex)
{
    // Asked for before any check, so the request goes out even when no window opens and the result
    // is false.
    engine.liveNotes.setLiveMidiInputTargetClip(clipIndex);
    EditorSource source;
    std::int32_t rowId = 0;
    {
        const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
        const auto* slot = loadedMidiSlot(engine.clips.table(), clipIndex);
        if (slot == nullptr)
            return false;
        auto processor = slot->loadProcessor();
        if (processor == nullptr)
            return false;
        // Other processors skip this block with edits left null; the hasEditor test after the lock
        // decides about them.
        if (dynamic_cast<ExternalMidiPluginClipProcessor*>(processor.get()) != nullptr)
        {
            if (! isPreparedHostedInstrument(processor.get()))
                return false;
            // Taken from the clip's own processor before that may be swapped below. The swap needs
            // both to lead to the same instance, so edits stays right either way.
            source.edits = hostedInstanceOf(processor.get());
            // The row's owner of the shared instance: its name is the plug-in's.
            // A clip still playing the plug-in the row had before plays an
            // instance of its own.
            if (const auto owner = engine.clips.rowHostedInstruments().find(slot->rowId);
                owner != engine.clips.rowHostedInstruments().end() && owner->second != nullptr
                && hostedInstanceOf(owner->second.get()) == source.edits)
                processor = owner->second;
        }
        source.processor = std::move(processor);
        // Copied out because the slot must not be read once the lock is gone.
        rowId = slot->rowId;
    }
    // A built-in instrument has none: a window open for the row is another clip's.
    if (! source.get()->hasEditor())
        return false;
    // Clips 3 and 5 on row 7 both ask for the key of row 7 and so share a window; edits tells
    // whether it shows the right instance.
    return engine.hosting.openEditorWindow(liveRowEditorKey(rowId), std::move(source), instrumentTitlePrefix, true);
}

// Refreshes the state kept in the slot from the processor, if there is one, and encodes what the
// slot then holds. Without a processor the state kept earlier is returned. The text is JUCE's own
// base64 form, which MemoryBlock::fromBase64Encoding reads back.
juce::String HostedInstrumentEditing::getMidiClipPluginState(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    if (loadedMidiSlot(engine.clips.table(), clipIndex) == nullptr)
        return {};
    auto& slot = engine.clips.table()[clipIndex];
    if (auto* processor = engine.clips.getClipProcessor(slot))
        getHostedInstrumentState(processor, slot.hostedInstrumentState);
    return slot.hostedInstrumentState.isEmpty() ? juce::String() : slot.hostedInstrumentState.toBase64Encoding();
}

void HostedInstrumentEditing::setMidiClipPluginParameter(int clipIndex, const juce::String& parameterId, float value)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto* slot = loadedMidiSlot(engine.clips.table(), clipIndex);
    // A value that is not a number has no place in 0..1; the plug-in would take it as it is.
    if (slot == nullptr || std::isnan(value))
        return;
    // Holding the shared pointer to the end of the call keeps the instance alive while its
    // parameter is set.
    const auto processor = slot->loadProcessor();
    auto* instance = hostedInstanceOf(processor.get());
    if (instance == nullptr)
        return;
    ParameterBinding binding;
    // Infinity passes the test above and is clamped here: 1.7 and infinity become 1, -0.2 becomes
    // 0.
    if (bindProcessorParameter(binding, *instance, parameterId.trim(), false))
        binding.parameter->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, value));
    engine.wakeGraph();
}

void HostedInstrumentEditing::setMidiClipPluginAutomationPoints(int clipIndex, const juce::String& parameterId,
                                                   std::vector<AutomationPoint> points)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    const auto id = parameterId.trim();
    if (loadedMidiSlot(engine.clips.table(), clipIndex) == nullptr || id.isEmpty())
        return;
    // In these lanes effectIndex holds the clip index, and values are in the parameter's
    // normalised range 0..1.
    setEffectLanePoints(engine.automationModel.midiPluginLanes(), clipIndex, id, 0.0f, 1.0f, std::move(points));
    // NaN equals no number, so a comparison with the last applied value finds a change even when
    // the new points start at the value set before.
    for (auto& lane : engine.automationModel.midiPluginLanes())
        if (lane.effectIndex == clipIndex && lane.parameterId == id)
            lane.lastAppliedValue = std::numeric_limits<float>::quiet_NaN();
    // Comes last, so the snapshot is built from the new points and the reset values.
    engine.automationModel.rebuildAutomationSnapshot();
}

// Needs no loaded slot, unlike setting points, so lanes can still be removed once the clip itself
// is gone.
void HostedInstrumentEditing::clearMidiClipPluginAutomation(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    engine.automationModel.removeMidiPluginLanesOfClip(clipIndex);
    engine.automationModel.rebuildAutomationSnapshot();
}

std::vector<EffectParameterLane> HostedInstrumentEditing::getMidiClipPluginLanes(int clipIndex)
{
    const std::lock_guard<std::recursive_mutex> lock(engine.engineMutex);
    std::vector<EffectParameterLane> lanes;
    const auto& all = engine.automationModel.midiPluginLanes();
    std::copy_if(all.begin(), all.end(), std::back_inserter(lanes),
                 [clipIndex](const EffectParameterLane& lane) { return lane.effectIndex == clipIndex; });
    return lanes;
}

// The caller answers for the slot table staying unchanged during the call. There is no MIDI test
// here: a processor that hosts no instrument gives a null instance and so an unbound result.
ParameterBinding HostedInstrumentEditing::resolveMidiPluginTarget(int clipIndex, const juce::String& parameterId)
{
    ParameterBinding binding;
    const auto* slot = engine.clips.activeSlot(clipIndex);
    if (slot == nullptr)
        return binding;
    auto processor = slot->loadProcessor();
    auto* instance = hostedInstanceOf(processor.get());
    // Returns a fresh binding rather than the local one, which a failed bind may have partly
    // filled.
    if (instance == nullptr || ! bindProcessorParameter(binding, *instance, parameterId.trim(), false))
        return {};
    // The hosted instrument cannot be null here, since the instance was reached through it.
    if (const auto* clip = dynamic_cast<const ExternalMidiPluginClipProcessor*>(processor.get()))
        binding.splits = &clip->getHostedInstrument()->laneSplits();
    // The clip processor keeps the shared instance, and so the parameter, alive.
    binding.owningProcessor = std::move(processor);
    // The owner stored above is the clip processor, but the parameter belongs to the plug-in
    // inside it, so the instance is named separately.
    binding.processorOverride = instance;
    return binding;
}

} // namespace tramelo_engine
