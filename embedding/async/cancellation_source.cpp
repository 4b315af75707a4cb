/*
 * Creates the state that the source shares with its tokens and forwards cancel() to it, which runs
 * the registered callbacks on the calling thread.
 */
#include "embedding/async/cancellation_source.h"

#include "embedding/async/cancellation_state.h"

namespace tramelo::async
{

CancellationSource::CancellationSource()
    : tokenToHandOut(std::make_shared<detail::CancellationState>())
{
}

void CancellationSource::cancel() noexcept
{
    tokenToHandOut.state->cancel();
}

} // namespace tramelo::async
