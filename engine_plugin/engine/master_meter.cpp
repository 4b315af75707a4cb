/*
 * Feeds the master output into a ring of recent samples, smoothed levels and a clip latch, all in
 * atomics. tapMasterOutput fills the ring first and publishes the write index once per block, then
 * updates the levels if metering is on. The waveform getters start from that index and copy
 * backwards-reaching windows in time order. Readers take no lock, so a result may mix values from
 * neighbouring blocks.
 */
#include "engine_plugin/engine/master_meter.h"

#include "engine_plugin/engine/stereo_meter_state.h"

#include <juce_core/juce_core.h>

#include <cmath>

namespace tramelo_engine
{
namespace
{
constexpr float masterSmoothing = 0.25f;
constexpr float clipThreshold = 0.999f;

float historyValue(float sample) noexcept
{
    // NaN and infinity are drawn as 0, and 1.7 as 1.0; the levels are measured from the unclamped
    // samples instead.
    return std::isfinite(sample) ? juce::jlimit(-1.0f, 1.0f, sample) : 0.0f;
}

int historyLength(int count) noexcept
{
    // A count of 0 or less gives 64 and 10,000 gives 8,192, so a caller may get more or fewer
    // samples than it asked for.
    return juce::jlimit(64, MasterMeter::masterHistorySize, count);
}
} // namespace

MasterMeter::MasterMeter()
    : masterHistoryLeft(std::make_unique<std::atomic<float>[]>(masterHistorySize)),
      masterHistoryRight(std::make_unique<std::atomic<float>[]>(masterHistorySize))
{
}

void MasterMeter::tapMasterOutput(const float* const* outputs, int channelCount, int samples) noexcept
{
    if (channelCount <= 0 || outputs == nullptr || outputs[0] == nullptr || samples <= 0)
        return;
    const float* left = outputs[0];
    // A mono output stands in for both sides, so left and right read the same.
    const float* right = channelCount >= 2 && outputs[1] != nullptr ? outputs[1] : left;

    // Relaxed is enough, as the tapping thread is the index's only writer while it runs.
    auto index = masterHistoryWriteIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < samples; ++i)
    {
        masterHistoryLeft[static_cast<size_t>(index)].store(historyValue(left[i]), std::memory_order_relaxed);
        masterHistoryRight[static_cast<size_t>(index)].store(historyValue(right[i]), std::memory_order_relaxed);
        index = (index + 1) % masterHistorySize;
    }
    // Release pairs with the getters' acquire: whoever reads this index also sees the samples
    // stored before it.
    masterHistoryWriteIndex.store(index, std::memory_order_release);

    // Checked after the history is written, so the waveform goes on while metering is off.
    if (! masterMeterEnabled.load(std::memory_order_acquire))
        return;
    const auto levels = measureBlock(left, right, samples);
    // Tests the block's own peaks, not the smoothed ones, which could hide a short clip. The latch
    // then holds until it is cleared or the meter is reset.
    if (levels.sawInfinity || levels.peakLeft >= clipThreshold || levels.peakRight >= clipThreshold)
        masterClipLatched.store(true, std::memory_order_relaxed);
    moveToward(masterPeakLeft, levels.peakLeft, masterSmoothing);
    moveToward(masterPeakRight, levels.peakRight, masterSmoothing);
    moveToward(masterRmsLeft, levels.rmsLeft, masterSmoothing);
    moveToward(masterRmsRight, levels.rmsRight, masterSmoothing);
}

void MasterMeter::setMasterMeterEnabled(bool enabled) noexcept
{
    // As the row meters (JuceEngine::setRowMetersEnabled): levels frozen
    // while off would greet the next play with the last one's.
    if (enabled && ! masterMeterEnabled.load(std::memory_order_relaxed))
        clearLevels();
    // Stored after the clearing, with release, so a block that sees metering on starts from the
    // zeroed levels.
    masterMeterEnabled.store(enabled, std::memory_order_release);
}

void MasterMeter::clearLevels() noexcept
{
    for (auto* value : { &masterPeakLeft, &masterPeakRight, &masterRmsLeft, &masterRmsRight })
        value->store(0.0f, std::memory_order_relaxed);
}

void MasterMeter::reset() noexcept
{
    clearLevels();
    masterClipLatched.store(false, std::memory_order_relaxed);
    masterMeterEnabled.store(true, std::memory_order_relaxed);
    for (int i = 0; i < masterHistorySize; ++i)
    {
        masterHistoryLeft[static_cast<size_t>(i)].store(0.0f, std::memory_order_relaxed);
        masterHistoryRight[static_cast<size_t>(i)].store(0.0f, std::memory_order_relaxed);
    }
    masterHistoryWriteIndex.store(0, std::memory_order_release);
}

std::vector<float> MasterMeter::getMasterMeterValues() const
{
    return { masterPeakLeft.load(), masterPeakRight.load(), masterRmsLeft.load(), masterRmsRight.load() };
}

std::vector<float> MasterMeter::getRecentMasterWaveform(int count) const
{
    const int m = historyLength(count);
    const int end = masterHistoryWriteIndex.load(std::memory_order_acquire);
    // The index names the next slot to write. With it at 10 and m at 64, end - m is -54, and
    // adding the size makes 8138: the copy runs from 8138 to 8191, then 0 to 9.
    const int start = ((end - m) % masterHistorySize + masterHistorySize) % masterHistorySize;
    std::vector<float> values(static_cast<size_t>(m));
    for (int i = 0; i < m; ++i)
    {
        const auto slot = static_cast<size_t>((start + i) % masterHistorySize);
        // The mean of both sides: equal signals keep their level, while 1.0 and -1.0 cancel to 0.
        values[static_cast<size_t>(i)] = (masterHistoryLeft[slot].load(std::memory_order_relaxed)
                                          + masterHistoryRight[slot].load(std::memory_order_relaxed))
                                       * 0.5f;
    }
    return values;
}

std::vector<float> MasterMeter::getRecentMasterStereoWaveform(int count) const
{
    const int m = historyLength(count);
    const int end = masterHistoryWriteIndex.load(std::memory_order_acquire);
    const int start = ((end - m) % masterHistorySize + masterHistorySize) % masterHistorySize;
    std::vector<float> values;
    // Left and right alternate, so a count of 64 returns 128 values, oldest pair first.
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
