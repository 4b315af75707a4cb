#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tramelo
{

// Listeners of one observable value. Calls happen outside the lock, so a listener
// may add or remove listeners: one removed meanwhile is not called any more
// (its owner may be gone), one added hears from the next value on.
template <typename Value>
class ListenerRegistry
{
public:
    using Listener = std::function<void(const Value&)>;

    int add(Listener listener)
    {
        const std::lock_guard lock(mutex);
        listeners[++nextId] = std::make_shared<const Listener>(std::move(listener));
        return nextId;
    }

    void remove(int id)
    {
        const std::lock_guard lock(mutex);
        listeners.erase(id);
    }

    void clear()
    {
        const std::lock_guard lock(mutex);
        listeners.clear();
    }

    void notify(const Value& value)
    {
        std::vector<std::pair<int, std::shared_ptr<const Listener>>> snapshot;
        {
            const std::lock_guard lock(mutex);
            snapshot.assign(listeners.begin(), listeners.end());
        }
        // The snapshot keeps a listener alive while it runs, even when it removes itself.
        for (const auto& [id, listener] : snapshot)
            if (isRegistered(id))
                (*listener)(value);
    }

private:
    bool isRegistered(int id)
    {
        const std::lock_guard lock(mutex);
        return listeners.count(id) != 0;
    }

    std::mutex mutex;
    std::map<int, std::shared_ptr<const Listener>> listeners;
    int nextId = 0;
};

} // namespace tramelo
