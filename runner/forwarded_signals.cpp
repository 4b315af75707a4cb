/*
 * Carries Unix signals from the handler, where little may be called, to the JUCE message loop. The
 * handler writes the signal's number as one byte into a pipe, and the loop's callback reads it and
 * calls onSignal. Both sides meet in writeEnds, which maps a signal number to its pipe.
 */
#include "runner/forwarded_signals.h"

#include "embedding/common/required_services.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
// The handler may only write to a pipe; the message loop reads the other end.
std::array<volatile std::sig_atomic_t, NSIG> writeEnds = [] {
    std::array<volatile std::sig_atomic_t, NSIG> ends {};
    // 0 is a valid descriptor, so an unused slot needs -1 to make the handler skip it.
    for (auto& end : ends)
        end = -1;
    return ends;
}();

extern "C" void forwardSignal(int signal)
{
    // The interrupted code may be about to read errno; a full pipe's write sets it.
    const int interruptedErrno = errno;
    const int fd = writeEnds[static_cast<std::size_t>(signal)];
    if (fd >= 0)
    {
        const auto byte = static_cast<unsigned char>(signal);
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = interruptedErrno;
}
} // namespace

ForwardedSignals::ForwardedSignals(std::vector<int> signalsToForward, std::function<void(int)> callback)
    : signals(std::move(signalsToForward)), onSignal(std::move(callback))
{
    requireServices("ForwardedSignals", { { static_cast<bool>(onSignal), "onSignal" } });
    int fds[2];
    // Non-blocking, so a full pipe cannot hang the handler and an empty one ends the read loop
    // below.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    readEnd = fds[0];
    writeEnd = fds[1];

    juce::LinuxEventLoop::registerFdCallback(readEnd, [this](int fd) {
        // Repeats within one pass are merged: the bytes 15, 2, 15 give onSignal(15), then
        // onSignal(2).
        std::vector<int> arrived;
        unsigned char buffer[16];
        for (ssize_t count = 0; (count = ::read(fd, buffer, sizeof(buffer))) > 0;)
            for (ssize_t i = 0; i < count; ++i)
                if (std::find(arrived.begin(), arrived.end(), buffer[i]) == arrived.end())
                    arrived.push_back(buffer[i]);
        for (const int signal : arrived)
            onSignal(signal);
    });

    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : signals)
    {
        // Filled before the handler is installed, so the first signal already finds its pipe.
        writeEnds[static_cast<std::size_t>(signal)] = writeEnd;
        sigaction(signal, &action, nullptr);
    }
}

ForwardedSignals::~ForwardedSignals()
{
    if (readEnd < 0)
        return;
    for (const int signal : signals)
    {
        // The default action returns first and the pipe closes last, once no slot names it.
        std::signal(signal, SIG_DFL);
        writeEnds[static_cast<std::size_t>(signal)] = -1;
    }
    juce::LinuxEventLoop::unregisterFdCallback(readEnd);
    ::close(writeEnd);
    ::close(readEnd);
}

} // namespace tramelo
