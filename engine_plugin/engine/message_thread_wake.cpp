/*
 * Wakes the message loop through a Linux eventfd, whose counter signal() raises and the loop's
 * callback reads. If the descriptor cannot be created, fd stays negative and both signal() and the
 * destructor do nothing.
 */
#include "engine_plugin/engine/message_thread_wake.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tramelo_engine
{

MessageThreadWake::MessageThreadWake(std::function<void()> onWake) : handler(std::move(onWake))
{
    fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (fd < 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(fd, [this](int readable) {
        std::uint64_t count = 0;
        // The read takes the whole count and resets it to 0; if it fails, the handler is skipped.
        if (::read(readable, &count, sizeof(count)) == static_cast<ssize_t>(sizeof(count)) && handler)
            handler();
    });
}

MessageThreadWake::~MessageThreadWake()
{
    if (fd < 0)
        return;
    // Unregistered before closing, so the loop never watches a closed descriptor number that the
    // system may reuse.
    juce::LinuxEventLoop::unregisterFdCallback(fd);
    ::close(fd);
}

void MessageThreadWake::signal() noexcept
{
    if (fd < 0)
        return;
    const std::uint64_t one = 1;
    // A full counter (never reached) only means the loop has a wake pending already.
    [[maybe_unused]] const auto written = ::write(fd, &one, sizeof(one));
}

} // namespace tramelo_engine
