#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace tramelo_engine
{

// Sizes a processor's work buffer (off the audio thread) and writes the part
// a block of blockSize samples uses. A fresh allocation of this size is
// mapped by the kernel only at its first write, which would otherwise be the
// audio thread's, at the first block that needs the buffer: a page fault in
// the callback. The rest stays unwritten, so capacity kept for an oversized
// block costs no memory until it is used.
inline void sizeRenderWorkBuffer(juce::AudioBuffer<float>& buffer, int channels, int capacity, int blockSize)
{
    buffer.setSize(channels, capacity);
    const int used = std::clamp(blockSize, 0, capacity);
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::clear(buffer.getWritePointer(channel), used);
}

} // namespace tramelo_engine
