#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo_engine
{

// The master bus's meter and its recent waveform. The device callback
// writes both (tapMasterOutput: atomics only, no allocation); any thread
// reads them without a lock.
class MasterMeter
{
public:
    static constexpr int masterHistorySize = 8192;

    MasterMeter();
    MasterMeter(const MasterMeter&) = delete;
    MasterMeter& operator=(const MasterMeter&) = delete;

    // Audio thread.
    void tapMasterOutput(const float* const* outputs, int channelCount, int samples) noexcept;
    // Peak left, peak right, RMS left, RMS right.
    std::vector<float> getMasterMeterValues() const;
    bool getMasterClipLatched() const noexcept { return masterClipLatched.load(std::memory_order_relaxed); }
    void clearMasterClipLatched() noexcept { masterClipLatched.store(false, std::memory_order_relaxed); }
    std::vector<float> getRecentMasterWaveform(int count) const;
    std::vector<float> getRecentMasterStereoWaveform(int count) const;
    // Switched on after being off, the levels start from silence; the clip
    // latch and the history are kept.
    void setMasterMeterEnabled(bool enabled) noexcept;
    // Back to the constructed meter: levels, clip latch and history cleared,
    // metering on. Only while no device callback can tap the output.
    void reset() noexcept;

private:
    friend struct JuceEngineTestAccess;

    void clearLevels() noexcept;

    std::atomic<float> masterPeakLeft { 0.0f };
    std::atomic<float> masterPeakRight { 0.0f };
    std::atomic<float> masterRmsLeft { 0.0f };
    std::atomic<float> masterRmsRight { 0.0f };
    std::atomic<bool> masterClipLatched { false };
    std::atomic<bool> masterMeterEnabled { true };
    std::unique_ptr<std::atomic<float>[]> masterHistoryLeft;
    std::unique_ptr<std::atomic<float>[]> masterHistoryRight;
    std::atomic<std::int32_t> masterHistoryWriteIndex { 0 };
};

} // namespace tramelo_engine
