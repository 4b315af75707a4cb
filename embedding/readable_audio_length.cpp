/*
 * Caps the length a reader claims by what the bytes of its stream could hold.
 */
#include "embedding/readable_audio_length.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <limits>

namespace tramelo
{

std::int64_t readableLengthInSamples(const juce::AudioFormatReader& reader) noexcept
{
    const std::int64_t claimed = std::max<std::int64_t>(reader.lengthInSamples, 0);
    if (reader.input == nullptr || claimed == 0)
        return claimed;
    const std::int64_t bytes = reader.input->getTotalLength();
    if (bytes < 0)
        return claimed;
    const auto& format = reader.getFormatName();
    if (format == "WAV file" || format == "AIFF file")
    {
        // Bits round up to whole bytes: two channels of 24 bits take 2 * 3 = 6 bytes, so 6000
        // bytes hold at most 1000 frames.
        const std::int64_t bytesPerFrame =
            static_cast<std::int64_t>(reader.numChannels) * ((static_cast<std::int64_t>(reader.bitsPerSample) + 7) / 8);
        return bytesPerFrame > 0 ? std::min(claimed, bytes / bytesPerFrame) : 0;
    }
    // Tested before multiplying, so the signed product below cannot overflow.
    if (bytes > std::numeric_limits<std::int64_t>::max() / maxCompressedFramesPerByte)
        return claimed;
    return std::min(claimed, bytes * maxCompressedFramesPerByte);
}

} // namespace tramelo
