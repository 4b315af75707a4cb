#pragma once

// Preview releases a full preview queue refused. A lost release would leave
// its note sounding, so the producer owes it here instead, per channel and
// key: how many releases of the key were refused and the queue position the
// latest would have taken. The consumer (the audio thread) ends the key once
// per refused release, in queue order: ahead of the first event queued after
// the latest refusal, else once everything queued before it has been
// drained. A key held twice ends twice; a release refused before a later
// note-on of its key, whose release is refused too, ends with that one: late,
// never lost. The order holds when the owe lands before the consumer reaches
// the refused position: a producer descheduled between the refused push and
// its owe has its release ended when the owe lands, after events queued
// behind it. Any thread owes; only the queue's one consumer settles. Fixed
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

    // A note-off, or a note-on of no velocity, which ends its key as well.
    static bool isRelease(bool noteOn, float velocity) noexcept { return ! noteOn || ! (velocity > 0.0f); }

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
    // the queue position refusedAt. Refusals of one key add up: each ends the
    // key once, all after the latest.
    void owe(int channel, int pitch, std::uint64_t refusedAt) noexcept
    {
        owing.fetch_add(1, std::memory_order_seq_cst);
        auto& owed = owedWords[static_cast<std::size_t>(slotOf(channel, pitch))];
        auto now = owed.load(std::memory_order_acquire);
        for (;;)
        {
            const auto count = countOf(now);
            const auto latest = count != 0 && comesAfter(positionOf(now), refusedAt) ? positionOf(now) : refusedAt;
            const auto next = ((count < maximumCount ? count + 1 : count) << positionBits) | (latest & positionMask);
            if (owed.compare_exchange_weak(now, next, std::memory_order_acq_rel))
                break;
        }
        anyOwed.store(true, std::memory_order_seq_cst);
        owing.fetch_sub(1, std::memory_order_seq_cst);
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
            if (owedWords[static_cast<std::size_t>(slot)].load(std::memory_order_acquire) == 0)
                continue;
            settled = settleSlot(slot, nextPopPosition, end) || settled;
            waiting = waiting || owedWords[static_cast<std::size_t>(slot)].load(std::memory_order_acquire) != 0;
        }
        if (waiting)
            anyOwed.store(true, std::memory_order_release);
        return settled;
    }

    // Consumer: the queue was discarded and every preview note silenced.
    void forget() noexcept
    {
        // An owe under way may have stored its slot already; one done since the
        // last settle has left anyOwed set.
        if (owing.load(std::memory_order_seq_cst) == 0 && ! anyOwed.exchange(false, std::memory_order_seq_cst))
            return;
        anyOwed.store(false, std::memory_order_seq_cst);
        for (auto& owed : owedWords)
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
        auto& owed = owedWords[static_cast<std::size_t>(slot)];
        auto now = owed.load(std::memory_order_acquire);
        // Cleared before anything ends: a release refused meanwhile either
        // makes the exchange fail and is weighed with the rest, or stays owed.
        do
        {
            if (countOf(now) == 0 || comesAfter(positionOf(now), position & positionMask))
                return false;
        } while (! owed.compare_exchange_weak(now, 0, std::memory_order_acq_rel));
        for (auto count = countOf(now); count > 0; --count)
            end(slot / 128 + 1, slot % 128);
        return true;
    }

    static constexpr int positionBits = 48;
    static constexpr std::uint64_t positionMask = (std::uint64_t { 1 } << positionBits) - 1;
    static constexpr std::uint64_t maximumCount = (std::uint64_t { 1 } << (64 - positionBits)) - 1;

    static std::uint64_t countOf(std::uint64_t word) noexcept { return word >> positionBits; }
    static std::uint64_t positionOf(std::uint64_t word) noexcept { return word & positionMask; }

    // Positions only grow; kept to their low bits, they compare by their
    // signed difference there.
    static bool comesAfter(std::uint64_t position, std::uint64_t other) noexcept
    {
        const auto difference = (position - other) & positionMask;
        return difference != 0 && difference < (std::uint64_t { 1 } << (positionBits - 1));
    }

    // Per slot, the count of refused releases above the latest refused
    // position's low bits; 0 when nothing is owed.
    std::array<std::atomic<std::uint64_t>, slots> owedWords {};
    std::atomic<bool> anyOwed { false };
    std::atomic<int> owing { 0 };
};

} // namespace tramelo_engine
