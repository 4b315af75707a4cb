#include "runner/termination_signals.h"

#include <juce_events/juce_events.h>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
// The handler may only write to a pipe; the message loop reads the other end.
volatile std::sig_atomic_t writeEnd = -1;

extern "C" void forwardSignal(int)
{
    const int fd = writeEnd;
    if (fd >= 0)
    {
        const char byte = 1;
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void()> callback) : onTerminate(std::move(callback))
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];

    juce::LinuxEventLoop::registerFdCallback(readEnd, [this](int fd) {
        char buffer[16];
        while (::read(fd, buffer, sizeof(buffer)) > 0)
        {
        }
        if (onTerminate)
            onTerminate();
    });

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (readEnd < 0)
        return;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd);
}

} // namespace tramelo
