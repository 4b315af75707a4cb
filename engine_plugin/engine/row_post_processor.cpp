/*
 * Passes each lifecycle and render call straight to four stages held as members, so a stage added
 * to the class must be added to all four methods here as well.
 */
#include "engine_plugin/engine/row_post_processor.h"

namespace tramelo_engine
{

// The meter state is shared ownership moved into the stage, while the flag goes on as a raw
// pointer that this node does not keep alive.
RowPostProcessor::RowPostProcessor(std::shared_ptr<StereoMeterState> meterState, const std::atomic<bool>* rowMetersEnabled)
    : meterStage(std::move(meterState), rowMetersEnabled)
{
}

RowPostProcessor::~RowPostProcessor() = default;

void RowPostProcessor::prepareToPlay(double sampleRate, int blockSize)
{
    volumeStage.prepareToPlay(sampleRate, blockSize);
    gainStage.prepareToPlay(sampleRate, blockSize);
    panStage.prepareToPlay(sampleRate, blockSize);
    meterStage.prepareToPlay(sampleRate, blockSize);
}

void RowPostProcessor::releaseResources()
{
    volumeStage.releaseResources();
    gainStage.releaseResources();
    panStage.releaseResources();
    meterStage.releaseResources();
}

void RowPostProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    volumeStage.processBlock(buffer, midi);
    gainStage.processBlock(buffer, midi);
    panStage.processBlock(buffer, midi);
    // Runs last so that it gets the block after volume, gain and pan have worked on it in place.
    meterStage.processBlock(buffer, midi);
}

void RowPostProcessor::reset()
{
    volumeStage.reset();
    gainStage.reset();
    panStage.reset();
    meterStage.reset();
}

} // namespace tramelo_engine
