#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tramelo
{

// A WAV file's frames as two float channels (mono is copied to both). The rate
// is not kept: callers read renders they asked for at a known rate.
struct DecodedStereoPcm
{
    std::vector<float> left;
    std::vector<float> right;
};

// The offset of the first chunk header with this id after the RIFF header, or
// -1. Odd chunk sizes are followed by a pad byte.
std::int64_t findWavChunk(std::span<const std::uint8_t> bytes, std::string_view id) noexcept;

// Integer PCM, 16 or 24 bit, mono or stereo, from the complete bytes of a
// file; none for anything else or for a header that points outside the bytes.
std::optional<DecodedStereoPcm> decodePcmWav(std::span<const std::uint8_t> bytes);

} // namespace tramelo
