#pragma once

#include "runner/forwarded_signals.h"

#include <functional>

namespace tramelo
{

// Turns SIGTERM and SIGINT into a call on the message thread, so that a
// session ending or Ctrl+C closes the program as the close button does,
// with a normal shutdown. One per process, created on the message thread.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void()> onTerminate);

private:
    std::function<void()> onTerminate;
    ForwardedSignals forwarded;
};

} // namespace tramelo
