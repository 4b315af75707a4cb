/*
 * Connects tokens and their registrations to the shared CancellationState. A token shares
 * ownership of the state, while a registration refers to it weakly and keeps the id that add()
 * gave out, so it does not prolong the state's life.
 */
#include "embedding/async/cancellation_token.h"

#include "embedding/async/async_error.h"
#include "embedding/async/cancellation_state.h"

namespace tramelo::async
{

bool CancellationToken::isCancelled() const noexcept
{
    return state != nullptr && state->isCancelled();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancellationToken::Registration CancellationToken::onCancel(std::function<void()> callback) const
{
    if (state == nullptr)
        return {};

    const auto id = state->add(std::move(callback));
    // Id 0 means the callback already ran inside add(), so there is nothing to unregister.
    return id == 0 ? Registration() : Registration(state, id);
}

CancellationToken::Registration::Registration(Registration&& other) noexcept
    : state(std::move(other.state)), id(std::exchange(other.id, 0))
{
}

CancellationToken::Registration& CancellationToken::Registration::operator=(Registration&& other) noexcept
{
    if (this != &other)
    {
        // Unregisters the callback held so far before its id is overwritten; otherwise nothing
        // could remove it any more.
        reset();
        state = std::move(other.state);
        id = std::exchange(other.id, 0);
    }
    return *this;
}

void CancellationToken::Registration::reset() noexcept
{
    // This can block until the callback has ended on another thread.
    if (auto alive = state.lock(); alive != nullptr && id != 0)
        alive->remove(id);
    state.reset();
    id = 0;
}

} // namespace tramelo::async
