#pragma once

#include "embedding/async/cancellation_token.h"

#include <utility>

namespace tramelo
{

// A step's callback into the editor: the step may resume from its engine wait
// after the editor closed, and then ends Cancelled instead of reaching in.
template <typename F>
auto whileAlive(async::CancellationToken alive, F callback)
{
    return [alive = std::move(alive), callback = std::move(callback)](auto&&... args) {
        alive.throwIfCancelled();
        return callback(std::forward<decltype(args)>(args)...);
    };
}

} // namespace tramelo
