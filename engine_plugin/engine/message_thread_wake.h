#pragma once

#include <functional>

namespace tramelo_engine
{

// Lets the audio thread wake the message thread without a lock, an
// allocation or a wait: signal() adds to an eventfd that the message loop
// watches, and the loop then runs the handler once for however many signals
// came. Nothing runs while nothing is signalled, so it costs nothing at rest
// where a poll would wake the program for ever. Created and destroyed on any
// thread while the message loop exists; signal() from any thread.
class MessageThreadWake
{
public:
    explicit MessageThreadWake(std::function<void()> handler);
    ~MessageThreadWake();

    MessageThreadWake(const MessageThreadWake&) = delete;
    MessageThreadWake& operator=(const MessageThreadWake&) = delete;

    void signal() noexcept;

private:
    std::function<void()> handler;
    int fd = -1;
};

} // namespace tramelo_engine
