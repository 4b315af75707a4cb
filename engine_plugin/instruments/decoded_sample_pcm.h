#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tramelo_engine
{

// A whole sample file decoded to two float channels; shared and immutable
// once published (a mono file gives equal channels).
struct DecodedSamplePcm
{
    std::int32_t sampleRate = 44100;
    std::vector<float> left;
    std::vector<float> right;
    float peak = 0.001f;

    // The playable frame count; fewer than 2 counts as no sample.
    std::size_t numFrames() const noexcept { return left.size() < right.size() ? left.size() : right.size(); }
};

} // namespace tramelo_engine
