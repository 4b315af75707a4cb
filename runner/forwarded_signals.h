#pragma once

#include <functional>
#include <vector>

namespace tramelo
{

// Turns the given signals into calls on the message thread: the handler only
// writes the signal's number to a pipe, and the message loop reads the other
// end when it becomes readable, so nothing runs or waits until one comes.
// Several signals that arrive before the loop reads are one call each. A
// signal belongs to one instance at a time; created and destroyed on the
// message thread.
class ForwardedSignals
{
public:
    ForwardedSignals(std::vector<int> signals, std::function<void(int signal)> onSignal);
    ~ForwardedSignals();

    ForwardedSignals(const ForwardedSignals&) = delete;
    ForwardedSignals& operator=(const ForwardedSignals&) = delete;

private:
    std::vector<int> signals;
    std::function<void(int)> onSignal;
    int readEnd = -1;
    int writeEnd = -1;
};

} // namespace tramelo
