#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <array>
#include <atomic>

namespace tramelo_engine
{

// Lane values that take over inside the coming block: where a loop wraps in
// the render pass, the part after the wrap plays the lane's value at the loop
// start. The automation stage fills this just before the pass and empties it
// right after; the effect splits its block at those samples, each part a
// block of its own that reads its parameters at its start. Audio thread only.
class SplitParameterWrites
{
public:
    static constexpr int capacity = 64;
    // A part's buffer over a block's channels keeps fewer than this many
    // pointers in room of its own; more would be allocated on the audio
    // thread, so a processor of that many channels renders its block whole.
    static constexpr int maximumPartChannels = 32;

    // Into a built-in effect's value slot, or (without one) through a hosted
    // plug-in parameter's plain setter as a normalised value.
    struct Write
    {
        int sample = 0;
        std::atomic<float>* slot = nullptr;
        juce::AudioProcessorParameter* parameter = nullptr;
        float value = 0.0f;
    };

    // Kept in sample order (equal samples in the order added); false when full.
    bool add(const Write& write) noexcept
    {
        if (count >= capacity || (write.slot == nullptr && write.parameter == nullptr))
            return false;
        int at = count;
        while (at > 0 && writes[static_cast<std::size_t>(at - 1)].sample > write.sample)
        {
            writes[static_cast<std::size_t>(at)] = writes[static_cast<std::size_t>(at - 1)];
            --at;
        }
        writes[static_cast<std::size_t>(at)] = write;
        ++count;
        return true;
    }

    bool empty() const noexcept { return count == 0; }
    void clear() noexcept { count = 0; }

    // Calls process(begin, length) for each part of a block of n samples,
    // storing the writes due at a part's start first, then empties the list.
    // Writes past the block are stored after its last part.
    template <typename Process>
    void consume(int n, Process&& process)
    {
        int next = 0;
        int begin = 0;
        while (begin < n)
        {
            while (next < count && writes[static_cast<std::size_t>(next)].sample <= begin)
                store(writes[static_cast<std::size_t>(next++)]);
            const int end = next < count ? std::min(writes[static_cast<std::size_t>(next)].sample, n) : n;
            process(begin, end - begin);
            begin = end;
        }
        while (next < count)
            store(writes[static_cast<std::size_t>(next++)]);
        count = 0;
    }

private:
    static void store(const Write& write) noexcept
    {
        if (write.slot != nullptr)
            write.slot->store(write.value, std::memory_order_relaxed);
        else
            write.parameter->setValue(write.value);
    }

    std::array<Write, capacity> writes {};
    int count = 0;
};

} // namespace tramelo_engine
