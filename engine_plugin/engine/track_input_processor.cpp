/*
 * Adds a row's clips to the block at its input through a RoutedClipSource, lending it preallocated
 * audio and MIDI scratch space. The source has to be set before prepareToPlay, which sizes the
 * scratch space for an input that has one.
 */
#include "engine_plugin/engine/track_input_processor.h"

#include "engine_plugin/engine/render_work_buffer.h"
#include "engine_plugin/engine/reserved_midi.h"

namespace tramelo_engine
{

TrackInputProcessor::TrackInputProcessor() = default;
TrackInputProcessor::~TrackInputProcessor() = default;

void TrackInputProcessor::setSource(RoutedClipSource* newSource, std::int32_t newRowId) noexcept
{
    rowId.store(newRowId, std::memory_order_relaxed);
    // Stored after the row id with release order, so a block that loads this source also sees its
    // row id.
    source.store(newSource, std::memory_order_release);
}

void TrackInputProcessor::prepareToPlay(double, int blockSize)
{
    if (source.load(std::memory_order_acquire) == nullptr)
        return;
    // Sized once for the largest block, so processBlock never allocates.
    scratchCapacity = scratchSamples;
    sizeRenderWorkBuffer(scratch, 2, scratchSamples, blockSize, scratchWritten);
    scratchView.setDataToReferTo(scratch.getArrayOfWritePointers(), 2, scratchSamples);
    scratchMidi.ensureSize(reservedBlockMidiBytes); // the MIDI of a row's hosted-instrument clips gathers here
    scratchMidi.clear();
}

void TrackInputProcessor::releaseResources()
{
    scratchMidi.clear();
}

void TrackInputProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    auto* const clipSource = source.load(std::memory_order_acquire);
    const auto id = rowId.load(std::memory_order_relaxed);
    const int n = buffer.getNumSamples();
    // Passing the input through unchanged covers a detached input and a block longer than the
    // scratch space.
    if (clipSource == nullptr || id < 0 || n > scratchCapacity || scratch.getNumChannels() < 2)
        return;
    // Narrows the view to this block's length; the samples stay in scratch.
    scratchView.setDataToReferTo(scratch.getArrayOfWritePointers(), 2, n);
    clipSource->renderRoutedClips(id, buffer, midi, scratchView, scratchMidi);
}

} // namespace tramelo_engine
