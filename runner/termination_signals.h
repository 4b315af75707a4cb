#pragma once

#include "runner/forwarded_signals.h"

#include <functional>

namespace tramelo
{

// Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread, so that
// a session ending, Ctrl+C or the terminal closing closes the program as the
// close button does, with a normal shutdown. A hang-up ignored when it is
// made (nohup) stays ignored. One per process, created on the message thread.
class TerminationSignals
{
public:
    explicit TerminationSignals(std::function<void()> onTerminate);

private:
    std::function<void()> onTerminate;
    ForwardedSignals forwarded;
};

} // namespace tramelo
