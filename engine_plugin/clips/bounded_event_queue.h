#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace tramelo_engine
{

// A bounded lock-free queue for any number of producers and consumers: each
// cell carries a sequence number that tells whose turn it is, so a push or
// pop claims its cell with one compare-and-swap and never waits. A full
// queue refuses the new event; nothing queued is overwritten. Positions only
// grow and are compared by their signed difference. Entries are moved out,
// so a cell never keeps what it carried (a sample reference among them).
template <typename T, std::size_t Capacity>
class BoundedEventQueue
{
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "the capacity is a power of two");

public:
    static constexpr std::size_t capacity = Capacity;

    BoundedEventQueue() noexcept
    {
        for (std::size_t i = 0; i < Capacity; ++i)
            cells[i].sequence.store(i, std::memory_order_relaxed);
    }

    BoundedEventQueue(const BoundedEventQueue&) = delete;
    BoundedEventQueue& operator=(const BoundedEventQueue&) = delete;

    bool push(const T& value) noexcept
    {
        T copy = value;
        return push(std::move(copy));
    }

    bool push(T&& value) noexcept
    {
        std::uint64_t refusedAt = 0;
        return push(std::move(value), refusedAt);
    }

    // On a refusal, refusedAt is the position the event would have taken:
    // every event queued before the refusal lies below it, every later one
    // at or above, so a consumer can place what was refused among them.
    bool push(T&& value, std::uint64_t& refusedAt) noexcept
    {
        auto position = enqueuePosition.load(std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & (Capacity - 1)];
            const auto sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::int64_t>(sequence - position);
            if (difference == 0)
            {
                if (enqueuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    cell.value = std::move(value);
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                refusedAt = position;
                return false;
            }
            else
            {
                position = enqueuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    bool pop(T& value) noexcept
    {
        std::uint64_t position = 0;
        return pop(value, position);
    }

    // Also answers the position the popped event was queued at.
    bool pop(T& value, std::uint64_t& poppedAt) noexcept
    {
        auto position = dequeuePosition.load(std::memory_order_relaxed);
        for (;;)
        {
            auto& cell = cells[position & (Capacity - 1)];
            const auto sequence = cell.sequence.load(std::memory_order_acquire);
            const auto difference = static_cast<std::int64_t>(sequence - (position + 1));
            if (difference == 0)
            {
                if (dequeuePosition.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                {
                    value = std::move(cell.value);
                    cell.sequence.store(position + Capacity, std::memory_order_release);
                    poppedAt = position;
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = dequeuePosition.load(std::memory_order_relaxed);
            }
        }
    }

    // The position the next pop takes: with one consumer, every event queued
    // below it has been popped.
    std::uint64_t nextPopPosition() const noexcept { return dequeuePosition.load(std::memory_order_relaxed); }

    // Any thread: an event was queued that no pop has taken yet (one still
    // being written counts).
    bool holdsEvents() const noexcept
    {
        return enqueuePosition.load(std::memory_order_acquire) != dequeuePosition.load(std::memory_order_acquire);
    }

    // Pops and discards everything queued now.
    void drain() noexcept
    {
        T discarded {};
        while (pop(discarded))
        {
        }
    }

private:
    struct Cell
    {
        std::atomic<std::uint64_t> sequence { 0 };
        T value {};
    };

    std::array<Cell, Capacity> cells;
    alignas(64) std::atomic<std::uint64_t> enqueuePosition { 0 };
    alignas(64) std::atomic<std::uint64_t> dequeuePosition { 0 };
};

} // namespace tramelo_engine
