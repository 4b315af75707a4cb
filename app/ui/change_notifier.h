#pragma once

#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace tramelo::ui
{

// Tells its listeners that something changed. A listener stays registered
// while the Subscription it got lives, so a view that owns its
// subscriptions can never be called after it is gone.
class ChangeNotifier
{
    using Listeners = std::map<int, std::function<void()>>;

public:
    class Subscription
    {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<Listeners> l, int i) : listeners(std::move(l)), id(i) {}
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept
        {
            reset();
            listeners = std::move(other.listeners);
            id = std::exchange(other.id, 0);
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        void reset()
        {
            if (auto l = listeners.lock())
                l->erase(id);
            listeners.reset();
        }

    private:
        std::weak_ptr<Listeners> listeners;
        int id = 0;
    };

    ChangeNotifier() = default;
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;
    virtual ~ChangeNotifier() = default;

    [[nodiscard]] Subscription listen(std::function<void()> listener)
    {
        const auto id = ++lastId;
        listeners->emplace(id, std::move(listener));
        return Subscription(listeners, id);
    }

    // Calls every listener registered now; one that unsubscribes another
    // during the call is safe, since a copy is walked.
    void notifyListeners()
    {
        const auto current = *listeners;
        for (const auto& [id, fn] : current)
            if (listeners->count(id) != 0)
                fn();
    }

    bool hasListeners() const noexcept { return ! listeners->empty(); }

private:
    std::shared_ptr<Listeners> listeners = std::make_shared<Listeners>();
    int lastId = 0;
};

// A value whose every change is announced.
template <typename T>
class ValueNotifier : public ChangeNotifier
{
public:
    explicit ValueNotifier(T initial = {}) : current(std::move(initial)) {}

    const T& value() const noexcept { return current; }

    void setValue(T next)
    {
        if (next == current)
            return;
        current = std::move(next);
        notifyListeners();
    }

private:
    T current;
};

} // namespace tramelo::ui
