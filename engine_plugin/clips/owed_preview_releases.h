#pragma once

// Preview releases a full preview queue refused. A lost release would leave
// its note sounding, so the producer owes it here instead, per channel and
// key, stamped with the queue position it would have taken; the consumer
// (the audio thread) ends the note in queue order: ahead of the first event
// queued after the refusal, else once everything queued before it has been
// drained. Any thread owes; only the queue's one consumer settles. Fixed
// size, no allocation and no lock.

#include <array>
#include <atomic>
#include <cstdint>

namespace tramelo_engine
{

class OwedPreviewReleases
{
public:
    static constexpr int slots = 16 * 128;

    // Any thread: pushes a preview event into its queue; a release the full
    // queue refuses is owed. False only for a refused note-on, which is dropped.
    template <typename Queue, typename Event>
    bool push(Queue& queue, Event&& event, bool release, int channel, int pitch) noexcept
    {
        std::uint64_t refusedAt = 0;
        if (queue.push(static_cast<Event&&>(event), refusedAt))
            return true;
        if (! release)
            return false;
        owe(channel, pitch, refusedAt);
        return true;
    }

    // Any thread: the release of (channel 1..16, pitch 0..127) was refused at
    // the queue position refusedAt. A later refusal of the same key replaces
    // an earlier one: the note ends once, after both.
    void owe(int channel, int pitch, std::uint64_t refusedAt) noexcept
    {
        auto& owed = owedAt[static_cast<std::size_t>(slotOf(channel, pitch))];
        auto now = owed.load(std::memory_order_acquire);
        while (now < refusedAt + 1 && ! owed.compare_exchange_weak(now, refusedAt + 1, std::memory_order_acq_rel))
        {
        }
        anyOwed.store(true, std::memory_order_release);
    }

    // Consumer, before it plays the event popped at position for (channel,
    // pitch): end(channel, pitch) when that key's release was refused at or
    // before it. True when it did.
    template <typename End>
    bool settleAhead(int channel, int pitch, std::uint64_t position, End&& end) noexcept
    {
        return settleSlot(slotOf(channel, pitch), position, end);
    }

    // Consumer, after a drain that left the queue at nextPopPosition:
    // end(channel, pitch) for every release refused at or before it. True
    // when any note was ended.
    template <typename End>
    bool settleDrained(std::uint64_t nextPopPosition, End&& end) noexcept
    {
        if (! anyOwed.exchange(false, std::memory_order_acq_rel))
            return false;
        bool settled = false;
        bool waiting = false;
        for (int slot = 0; slot < slots; ++slot)
        {
            if (owedAt[static_cast<std::size_t>(slot)].load(std::memory_order_acquire) == 0)
                continue;
            settled = settleSlot(slot, nextPopPosition, end) || settled;
            waiting = waiting || owedAt[static_cast<std::size_t>(slot)].load(std::memory_order_acquire) != 0;
        }
        if (waiting)
            anyOwed.store(true, std::memory_order_release);
        return settled;
    }

    // Consumer: the queue was discarded and every preview note silenced.
    void forget() noexcept
    {
        anyOwed.store(false, std::memory_order_release);
        for (auto& owed : owedAt)
            owed.store(0, std::memory_order_release);
    }

private:
    static int slotOf(int channel, int pitch) noexcept
    {
        const int c = channel < 1 ? 1 : (channel > 16 ? 16 : channel);
        const int p = pitch < 0 ? 0 : (pitch > 127 ? 127 : pitch);
        return (c - 1) * 128 + p;
    }

    template <typename End>
    bool settleSlot(int slot, std::uint64_t position, End& end) noexcept
    {
        auto& owed = owedAt[static_cast<std::size_t>(slot)];
        auto refused = owed.load(std::memory_order_acquire);
        if (refused == 0 || refused - 1 > position)
            return false;
        end(slot / 128 + 1, slot % 128);
        // A release refused meanwhile came after everything drained: it stays owed.
        owed.compare_exchange_strong(refused, 0, std::memory_order_acq_rel);
        return true;
    }

    // Per slot, 1 + the latest refused position; 0 when nothing is owed.
    std::array<std::atomic<std::uint64_t>, slots> owedAt {};
    std::atomic<bool> anyOwed { false };
};

} // namespace tramelo_engine
