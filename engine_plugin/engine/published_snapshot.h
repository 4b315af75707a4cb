#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tramelo_engine
{

// The one shape of every audio-thread hand-off.
//
// The message thread publishes an immutable value; the audio thread reads a
// plain pointer to it once per block, taking no lock and no reference; the
// replaced value is retired, stamped with the render epoch (which the device
// callback advances before every render pass), and freed later on the
// message thread, once the epoch shows that no render pass can still be
// inside it. Retiring, collecting and publishing are message-thread work
// under the engine mutex; only the epoch is written by the audio thread.
//
// The stamp is read only after the new value is visible: an epoch read
// earlier may be any number of passes old by then, each of which still read
// the replaced value, and its grace period would be over on arrival.

// Objects that left the audio thread's reach, in retirement order.
template <typename T>
class RetireList
{
public:
    struct Entry
    {
        std::shared_ptr<T> object;
        std::uint64_t epoch = 0;
    };

    // Makes room for one more entry, so that the retire after a publication
    // cannot fail once the new value is visible.
    void reserveOne() { entries.reserve(entries.size() + 1); }

    void retire(std::shared_ptr<T> object, std::uint64_t epoch)
    {
        if (object != nullptr)
            entries.push_back({ std::move(object), epoch });
    }

    // Drops, in order, every entry at least minimumAge epochs old for which
    // mayRelease(object) agrees; the others keep their places.
    template <typename MayRelease>
    void collect(std::uint64_t now, std::uint64_t minimumAge, MayRelease&& mayRelease)
    {
        std::erase_if(entries, [&](Entry& entry) {
            return now >= entry.epoch && now - entry.epoch >= minimumAge && mayRelease(entry.object);
        });
    }

    void collect(std::uint64_t now, std::uint64_t minimumAge)
    {
        collect(now, minimumAge, [](const std::shared_ptr<T>&) { return true; });
    }

    bool holds(const T* object) const noexcept
    {
        return std::any_of(entries.begin(), entries.end(), [object](const Entry& e) { return e.object.get() == object; });
    }

    bool empty() const noexcept { return entries.empty(); }
    std::size_t size() const noexcept { return entries.size(); }
    // Only while no audio thread can hold anything retired (device closed).
    void clear() noexcept { entries.clear(); }

private:
    std::vector<Entry> entries;
};

// One published value with its retire list.
template <typename T>
class PublishedSnapshot
{
public:
    explicit PublishedSnapshot(std::uint64_t retireAfterEpochs) noexcept : retireAfter(retireAfterEpochs) {}

    PublishedSnapshot(const PublishedSnapshot&) = delete;
    PublishedSnapshot& operator=(const PublishedSnapshot&) = delete;

    // Message thread. Room for the retire entry is made first: when that
    // throws, the previous value stays published. `epoch` is the render
    // epoch itself (anything with load()), read once the new value is out.
    template <typename EpochSource>
    void publish(std::shared_ptr<T> next, const EpochSource& epoch)
    {
        retired.reserveOne();
        T* const view = next.get();
        auto previous = std::atomic_exchange(&owner, std::move(next));
        raw.store(view, std::memory_order_seq_cst);
        retired.retire(std::move(previous), epoch.load());
    }

    // The first value, before any reader exists: nothing to retire.
    void publishFirst(std::shared_ptr<T> first)
    {
        T* const view = first.get();
        std::atomic_store(&owner, std::move(first));
        raw.store(view, std::memory_order_release);
    }

    // Makes room for the next publication's retire entry ahead of time, for
    // a caller that publishes several values that must all appear or none.
    void reserveRetireEntry() { retired.reserveOne(); }

    // Audio thread: the current value, valid for the render pass it is read in.
    T* read() const noexcept { return raw.load(std::memory_order_acquire); }

    // Any thread: a reference that keeps the current value alive.
    std::shared_ptr<T> load() const { return std::atomic_load(&owner); }

    void collect(std::uint64_t now) { retired.collect(now, retireAfter); }

    template <typename MayRelease>
    void collect(std::uint64_t now, MayRelease&& mayRelease)
    {
        retired.collect(now, retireAfter, std::forward<MayRelease>(mayRelease));
    }

    bool hasRetired() const noexcept { return ! retired.empty(); }
    std::size_t retiredCount() const noexcept { return retired.size(); }

    // Unpublishes and frees everything; only while no audio thread renders.
    void clear() noexcept
    {
        raw.store(nullptr, std::memory_order_release);
        std::atomic_store(&owner, std::shared_ptr<T>());
        retired.clear();
    }

    // Frees the retired values alone; only while no audio thread renders.
    void clearRetired() noexcept { retired.clear(); }

private:
    std::shared_ptr<T> owner;
    std::atomic<T*> raw { nullptr };
    RetireList<T> retired;
    std::uint64_t retireAfter;
};

} // namespace tramelo_engine
