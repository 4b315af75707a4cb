#pragma once

#include <cstdint>
#include <filesystem>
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

// An empty file, or a WAV file that ends where its audio would begin: a
// header and nothing after it, whatever length its fields hold. Anything else
// (no such file included) may hold audio. Reads the disk.
bool wavFileHoldsNoAudio(const std::filesystem::path& file);

} // namespace tramelo
