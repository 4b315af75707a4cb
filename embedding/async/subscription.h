#pragma once

#include <functional>
#include <utility>

namespace tramelo::async
{

// A stream subscriber's registration. Cancels itself when destroyed, so a
// subscriber held as a member stops with its owner. Message thread only.
class [[nodiscard]] Subscription
{
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancelFunction) : canceller(std::move(cancelFunction)) {}
    Subscription(Subscription&& other) noexcept : canceller(std::exchange(other.canceller, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other)
        {
            cancel();
            canceller = std::exchange(other.canceller, nullptr);
        }
        return *this;
    }
    ~Subscription() { cancel(); }

    // Stops delivery at once, also of a value being delivered right now.
    void cancel() noexcept
    {
        if (auto toRun = std::exchange(canceller, nullptr))
            toRun();
    }

    bool isActive() const noexcept { return canceller != nullptr; }

private:
    std::function<void()> canceller;
};

} // namespace tramelo::async
