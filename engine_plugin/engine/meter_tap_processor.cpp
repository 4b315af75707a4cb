#include "engine_plugin/engine/meter_tap_processor.h"

#include <cmath>

namespace tramelo_engine
{

MeterTapProcessor::MeterTapProcessor(std::shared_ptr<StereoMeterState> meterState, const std::atomic<bool>* enabledFlag)
    : state(std::move(meterState)), enabled(enabledFlag)
{
}

MeterTapProcessor::~MeterTapProcessor() = default;

void MeterTapProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (enabled != nullptr && ! enabled->load(std::memory_order_relaxed))
        return;
    const int n = buffer.getNumSamples();
    if (buffer.getNumChannels() < 1 || n < 1 || state == nullptr)
        return;

    const float* left = buffer.getReadPointer(0);
    const float* right = buffer.getNumChannels() >= 2 ? buffer.getReadPointer(1) : left;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const float l = left[i];
        const float r = right[i];
        const float absLeft = std::abs(l);
        const float absRight = std::abs(r);
        peakLeft = absLeft > peakLeft ? absLeft : peakLeft;
        peakRight = absRight > peakRight ? absRight : peakRight;
        sumLeft += static_cast<double>(l) * l;
        sumRight += static_cast<double>(r) * r;
    }

    auto& s = *state;
    moveToward(s.peakLeft, peakLeft, smoothing);
    moveToward(s.peakRight, peakRight, smoothing);
    moveToward(s.rmsLeft, static_cast<float>(std::sqrt(sumLeft / n)), smoothing);
    moveToward(s.rmsRight, static_cast<float>(std::sqrt(sumRight / n)), smoothing);
}

} // namespace tramelo_engine
