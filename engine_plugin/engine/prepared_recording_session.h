#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tramelo_engine
{

// The device configuration a prepared recording was made for. The engine's
// recorder owns one; its readiness generation lives beside it in the
// recorder, an atomic, because device callbacks on any thread move it.
// Everything but the atomics is guarded by `mutex`, which is recursive so
// that a confirmation may take a new snapshot while holding it.
struct PreparedRecordingSession
{
    std::atomic<bool> prepared { false };
    bool hasSnapshot = false;
    juce::String token;
    juce::String deviceName;
    juce::String deviceTypeName;
    juce::String inputDeviceName;
    juce::String outputDeviceName;
    juce::String takeId;
    double nativeRequestMs = 0.0;
    std::int64_t requestedGeneration = 0;
    std::int64_t preparedGeneration = 0;
    juce::BigInteger activeInputChannels;
    juce::BigInteger activeOutputChannels;
    double sampleRate = 0.0;
    std::int32_t blockSize = 0;
    std::atomic<bool> consumed { false };
    std::recursive_mutex mutex;
};

// What a still-matching session offers to the writer step; an unusable
// answer has an empty token and zeros.
struct PreparedRecordingReuse
{
    juce::String token;
    std::int64_t generation = 0;
    double sampleRate = 0.0;
    double latencyMs = 0.0;
    std::int32_t channelStart = 0;
    std::int32_t channelCount = 0;
};

} // namespace tramelo_engine
