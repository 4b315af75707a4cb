#pragma once

#include <cstdint>

namespace juce
{
class AudioFormatReader;
} // namespace juce

namespace tramelo
{

// A FLAC frame of constant samples codes 65535 frames in about ten bytes, the
// densest any compressed format the framework reads can be; this bound is above it.
inline constexpr std::int64_t maxCompressedFramesPerByte = 8192;

// The frames a reader can really deliver: the length its header claims (which
// costs a hostile file nothing) limited by what the bytes of its stream can
// hold. A WAV or AIFF file holds a frame in channels x bytes per sample; a
// compressed stream at most maxCompressedFramesPerByte frames in a byte.
// Buffers for a whole file, and a file's played length, are sized by this,
// never by the header alone.
std::int64_t readableLengthInSamples(const juce::AudioFormatReader& reader) noexcept;

} // namespace tramelo
