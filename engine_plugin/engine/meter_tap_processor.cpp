/*
 * Measures each block and eases the shared state toward the result, leaving the samples untouched.
 */
#include "engine_plugin/engine/meter_tap_processor.h"

namespace tramelo_engine
{

// The state is co-owned, but the flag is only pointed to and must outlive this processor.
MeterTapProcessor::MeterTapProcessor(std::shared_ptr<StereoMeterState> meterState, const std::atomic<bool>* enabledFlag)
    : state(std::move(meterState)), enabled(enabledFlag)
{
}

MeterTapProcessor::~MeterTapProcessor() = default;

void MeterTapProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Acquire: a meter switched on again sees the silence it was cleared to.
    if (enabled != nullptr && ! enabled->load(std::memory_order_acquire))
        return;
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || n < 1 || state == nullptr)
        return;

    const float* left = buffer.getReadPointer(0);
    // With one channel, left is measured as both sides, so the two meters move together.
    const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer(1) : left;
    moveToward(*state, measureBlock(left, right, n), smoothing);
}

} // namespace tramelo_engine
