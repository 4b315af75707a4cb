/*
 * Measures the master output on the audio side and hands levels and waveforms to the application
 * through atomics. The tap writes each block into a ring of recent samples and, with the meter on,
 * updates smoothed peaks, RMS levels and a clip latch. The getters only read. The waveform getters
 * walk back from the write index, whose release and acquire pairing makes the samples stored
 * before it visible to them.
 */
#include "engine_plugin/engine/juce_engine.h"

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr float masterSmoothing = 0.25f;
constexpr float clipThreshold = 0.999f;

// NaN and infinities become silence and 1.8 becomes 1.0, but in the history only: the meter loop
// below reads the raw samples.
float historyValue(float sample) noexcept
{
    return std::isfinite(sample) ? juce::jlimit(-1.0f, 1.0f, sample) : 0.0f;
}

// The result can differ from the length asked for: 0 or a negative count still gives 64.
int historyLength(int count) noexcept
{
    return juce::jlimit(64, JuceEngine::masterHistorySize, count);
}
} // namespace

void JuceEngine::tapMasterOutput(const float* const* outputs, int channelCount, int samples) noexcept
{
    if (channelCount <= 0 || outputs == nullptr || outputs[0] == nullptr || samples <= 0)
        return;
    const float* left = outputs[0];
    const float* right = channelCount >= 2 && outputs[1] != nullptr ? outputs[1] : left;

    auto index = masterHistoryWriteIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < samples; ++i)
    {
        masterHistoryLeft[static_cast<size_t>(index)].store(historyValue(left[i]), std::memory_order_relaxed);
        masterHistoryRight[static_cast<size_t>(index)].store(historyValue(right[i]), std::memory_order_relaxed);
        index = (index + 1) % masterHistorySize;
    }
    masterHistoryWriteIndex.store(index, std::memory_order_release);

    // The history is written before this test, so waveforms keep moving with the meter off while
    // the levels stay at their last values.
    if (! masterMeterEnabled.load(std::memory_order_relaxed))
        return;
    float peakLeft = 0.0f;
    float peakRight = 0.0f;
    double sumLeft = 0.0;
    double sumRight = 0.0;
    for (int i = 0; i < samples; ++i)
    {
        const float l = std::abs(left[i]);
        const float r = std::abs(right[i]);
        peakLeft = l > peakLeft ? l : peakLeft;
        peakRight = r > peakRight ? r : peakRight;
        sumLeft += static_cast<double>(left[i]) * left[i];
        sumRight += static_cast<double>(right[i]) * right[i];
    }
    // Tests the block's unsmoothed peak, so a single sample at 0.999 latches; nothing in the tap
    // unlatches it.
    if (peakLeft >= clipThreshold || peakRight >= clipThreshold)
        masterClipLatched.store(true, std::memory_order_relaxed);
    moveToward(masterPeakLeft, peakLeft, masterSmoothing);
    moveToward(masterPeakRight, peakRight, masterSmoothing);
    // Samples 0.6 and 0.8 have squares summing to 1.0, a mean of 0.5, so the level moves toward
    // about 0.707.
    moveToward(masterRmsLeft, static_cast<float>(std::sqrt(sumLeft / samples)), masterSmoothing);
    moveToward(masterRmsRight, static_cast<float>(std::sqrt(sumRight / samples)), masterSmoothing);
}

std::vector<float> JuceEngine::getMasterMeterValues() const
{
    return { masterPeakLeft.load(), masterPeakRight.load(), masterRmsLeft.load(), masterRmsRight.load() };
}

// Values come in groups of five, the master first, then row i from 5 * (i + 1): row 2 starts at
// 15. A row without a state gives zeros, which keeps later rows in place.
std::vector<float> JuceEngine::getAllMeterValues() const
{
    const auto snapshot = getMeterReadouts();
    const size_t entries = snapshot != nullptr ? snapshot->rows.size() : 0;
    std::vector<float> values;
    values.reserve(5 * (entries + 1));
    values.insert(values.end(), { masterPeakLeft.load(), masterPeakRight.load(), masterRmsLeft.load(),
                                  masterRmsRight.load(), masterClipLatched.load() ? 1.0f : 0.0f });
    for (size_t i = 0; i < entries; ++i)
    {
        const auto& state = snapshot->rows[i];
        if (state == nullptr)
            values.insert(values.end(), { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f });
        else
            values.insert(values.end(), { state->peakLeft.load(), state->peakRight.load(), state->rmsLeft.load(),
                                          state->rmsRight.load(), 0.0f });
    }
    return values;
}

std::vector<float> JuceEngine::getRecentMasterWaveform(int count) const
{
    const int m = historyLength(count);
    const int end = masterHistoryWriteIndex.load(std::memory_order_acquire);
    // In C++ % keeps the sign: with end 10 and m 64 the remainder is -54, so the size is added,
    // and the outer % brings a sum past the end back into the ring.
    const int start = ((end - m) % masterHistorySize + masterHistorySize) % masterHistorySize;
    std::vector<float> values(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
    {
        const auto slot = static_cast<size_t>((start + i) % masterHistorySize);
        values[static_cast<size_t>(i)] = (masterHistoryLeft[slot].load(std::memory_order_relaxed)
                                          + masterHistoryRight[slot].load(std::memory_order_relaxed))
                                       * 0.5f;
    }
    return values;
}

// The count is in frames: 64 frames give 128 values, left and right in turn, oldest first.
std::vector<float> JuceEngine::getRecentMasterStereoWaveform(int count) const
{
    const int m = historyLength(count);
    const int end = masterHistoryWriteIndex.load(std::memory_order_acquire);
    const int start = ((end - m) % masterHistorySize + masterHistorySize) % masterHistorySize;
    std::vector<float> values;
    values.reserve(static_cast<size_t>(2 * m));
    for (int i = 0; i < m; ++i)
    {
        const auto slot = static_cast<size_t>((start + i) % masterHistorySize);
        values.push_back(masterHistoryLeft[slot].load(std::memory_order_relaxed));
        values.push_back(masterHistoryRight[slot].load(std::memory_order_relaxed));
    }
    return values;
}

} // namespace tramelo_engine
