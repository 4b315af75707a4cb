#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace tramelo
{

// Listeners of one observable value. Calls happen outside the lock, so a listener
// may add or remove listeners.
template <typename Value>
class ListenerRegistry
{
public:
    using Listener = std::function<void(const Value&)>;

    int add(Listener listener)
    {
        const std::lock_guard lock(mutex);
        listeners[++nextId] = std::move(listener);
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
        std::vector<Listener> snapshot;
        {
            const std::lock_guard lock(mutex);
            for (const auto& entry : listeners)
                snapshot.push_back(entry.second);
        }
        for (const auto& listener : snapshot)
            listener(value);
    }

private:
    std::mutex mutex;
    std::map<int, Listener> listeners;
    int nextId = 0;
};

} // namespace tramelo
