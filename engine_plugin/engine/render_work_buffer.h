#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace tramelo_engine
{

// Sizes a processor's work buffer (off the audio thread) and writes the part
// a block of blockSize samples uses beyond the writtenSamples written before.
// A fresh allocation is mapped by the kernel only at its first write, which
// would otherwise be the audio thread's, at the first block that needs the
// buffer (or the first larger block after a device change): a page fault in
// the callback. A buffer kept at its size keeps what it holds below
// writtenSamples, so one prepared again while in use is not written under
// the render. The rest stays unwritten, so capacity kept for an oversized
// block costs no memory until it is used.
inline void sizeRenderWorkBuffer(juce::AudioBuffer<float>& buffer, int channels, int capacity, int blockSize,
                                 int& writtenSamples)
{
    if (buffer.getNumChannels() != channels || buffer.getNumSamples() != capacity)
    {
        buffer.setSize(channels, capacity);
        writtenSamples = 0;
    }
    const int used = std::clamp(blockSize, 0, capacity);
    if (used <= writtenSamples)
        return;
    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::clear(buffer.getWritePointer(channel) + writtenSamples, used - writtenSamples);
    writtenSamples = used;
}

// The same for a buffer written in full at every preparation.
inline void sizeRenderWorkBuffer(juce::AudioBuffer<float>& buffer, int channels, int capacity, int blockSize)
{
    int written = 0;
    sizeRenderWorkBuffer(buffer, channels, capacity, blockSize, written);
}

} // namespace tramelo_engine
