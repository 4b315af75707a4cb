#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tramelo::async
{

namespace detail
{
class CancellationState;
}

// The read side of a cancellation. A task that takes a token among its
// parameters checks it after each wait and ends with Cancelled once it fired.
// Cheap to copy; isCancelled() may be polled from worker jobs. A
// default-constructed token is never cancelled.
class CancellationToken
{
public:
    CancellationToken() = default;

    bool isCancelled() const noexcept;
    bool canBeCancelled() const noexcept { return state != nullptr; }
    void throwIfCancelled() const;

    // Keeps a callback registered for as long as it lives.
    class [[nodiscard]] Registration
    {
    public:
        Registration() = default;
        Registration(Registration&& other) noexcept;
        Registration& operator=(Registration&& other) noexcept;
        ~Registration() { reset(); }

        void reset() noexcept;

    private:
        friend class CancellationToken;
        Registration(std::weak_ptr<detail::CancellationState> stateToUse, std::uint64_t idToUse)
            : state(std::move(stateToUse)), id(idToUse)
        {
        }

        std::weak_ptr<detail::CancellationState> state;
        std::uint64_t id = 0;
    };

    // Runs the callback on the thread that cancels (at once if already
    // cancelled); what it throws goes to the error hook.
    Registration onCancel(std::function<void()> callback) const;

private:
    friend class CancellationSource;
    explicit CancellationToken(std::shared_ptr<detail::CancellationState> stateToUse) : state(std::move(stateToUse)) {}

    std::shared_ptr<detail::CancellationState> state;
};

} // namespace tramelo::async
