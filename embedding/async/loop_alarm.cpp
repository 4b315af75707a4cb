#include "embedding/async/loop_alarm.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/timerfd.h>
#include <unistd.h>

namespace tramelo::async
{

// Deleted by JUCE's shutdown before the loop itself goes.
class LoopAlarm::ShutdownWatch final : public juce::DeletedAtShutdown
{
public:
    explicit ShutdownWatch(LoopAlarm& ownerToUse) : owner(&ownerToUse) {}
    ~ShutdownWatch() override
    {
        if (owner != nullptr)
            owner->watchGone();
    }

    void forget() noexcept { owner = nullptr; }

private:
    LoopAlarm* owner;
};

LoopAlarm::LoopAlarm(std::function<void()> rangToUse, std::function<void()> loopGoneToUse)
    : rang(std::move(rangToUse)), loopGone(std::move(loopGoneToUse))
{
    if (! rang || ! loopGone)
        throw std::invalid_argument("LoopAlarm needs its ring and its loop's end");
    descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "timerfd_create");
}

LoopAlarm::~LoopAlarm()
{
    clear();
    if (watch != nullptr)
    {
        // Left to JUCE's shutdown, which deletes it, or to the process's end:
        // deleting it here would touch JUCE's shutdown list, which a
        // process-wide alarm may outlive.
        watch->forget();
        leaveLoop();
    }
    ::close(descriptor);
}

void LoopAlarm::setFor(Clock::time_point when)
{
    join();
    // A turn that starts the earliest timer again sets the time it is already set for.
    if (setTime == when)
        return;
    setTime = when;
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    itimerspec setting {};
    // Zero would disarm the descriptor: a time long past rings at once.
    const auto at = std::max<std::int64_t>(sinceEpoch, 1);
    setting.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    setting.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
    ::timerfd_settime(descriptor, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void LoopAlarm::clear()
{
    // Unset, rung or cleared: the descriptor is disarmed already.
    if (! std::exchange(setTime, std::nullopt))
        return;
    const itimerspec disarmed {};
    ::timerfd_settime(descriptor, 0, &disarmed, nullptr);
}

void LoopAlarm::release()
{
    clear();
    if (watch == nullptr)
        return;
    watch->forget();
    delete watch;
    leaveLoop();
}

void LoopAlarm::join()
{
    // Without a message manager there is no loop to join yet: the next setting tries again.
    if (watch != nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;
    juce::LinuxEventLoop::registerFdCallback(descriptor, [this](int) { onReadable(); });
    watch = new ShutdownWatch(*this);
}

// JUCE deletes the watch while it shuts down.
void LoopAlarm::watchGone()
{
    clear();
    leaveLoop();
    loopGone();
}

void LoopAlarm::leaveLoop()
{
    watch = nullptr;
    juce::LinuxEventLoop::unregisterFdCallback(descriptor);
}

void LoopAlarm::onReadable()
{
    std::uint64_t expirations = 0;
    // Nothing to read after a re-arm between the wake and now: no ring.
    if (::read(descriptor, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return;
    setTime.reset();
    rang();
}

} // namespace tramelo::async
