#pragma once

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
    ~TerminationSignals();

    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

private:
    std::function<void()> onTerminate;
    int readEnd = -1;
};

} // namespace tramelo
