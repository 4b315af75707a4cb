#pragma once

#include "embedding/async/cancellation_token.h"

namespace tramelo::async
{

// The owner of a cancellation: hands out tokens and fires them once.
class CancellationSource
{
public:
    CancellationSource();

    CancellationToken token() const { return tokenToHandOut; }

    // From any thread; later calls do nothing.
    void cancel() noexcept;
    bool isCancelled() const noexcept { return tokenToHandOut.isCancelled(); }

private:
    CancellationToken tokenToHandOut;
};

} // namespace tramelo::async
