/*
 * Turns start-up events into JSON lines, opening and closing the trace file for each one. A set
 * probeFile is the on switch: start() fills it from the environment, write() does nothing without
 * it, and turnOff() clears it after a refused write. While on, a repeating timer asks for a frame,
 * and a callback after that frame writes the heartbeat, so the trace shows whether timers and
 * drawing still move. Both kinds of callback reach the probe through a weak pointer to self and
 * may outlive it.
 */
#include "tramelo_engine/windows_startup_probe.h"

#include "embedding/async/frame_scheduler.h"
#include "tramelo_engine/client_debug_log.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace tramelo
{
namespace
{
constexpr auto heartbeatPeriod = std::chrono::seconds(1);

// The file system refused the write; other failures reach the caller.
struct ProbeWriteRefused
{
    std::string reason;
};

// The trace may be a pipe someone watches start-up through: opening one no
// reader holds, or writing to one that is full, would stop the message thread,
// and writing to one whose reader left would end the program by SIGPIPE.
// Each of those is a refusal instead.
void appendAndFlush(const std::string& path, const std::string& text)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        throw ProbeWriteRefused { path + ": " + std::strerror(errno) };

    // A SIGPIPE caused by write() goes to the writing thread, so blocking it in this thread alone
    // is enough.
    sigset_t pipeSignal, previousMask, pending;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previousMask);
    ::sigpending(&pending);
    // Pending signals of this kind do not queue, so one that was already waiting must be left for
    // its owner.
    const bool pipeSignalWasPending = ::sigismember(&pending, SIGPIPE) == 1;

    int writeError = 0;
    // A short write resumes where it stopped: if 60 of 100 bytes are taken, the next call offers
    // the last 40. EINTR retries; a full pipe gives EAGAIN and ends the loop.
    for (std::size_t done = 0; done < text.size() && writeError == 0;)
    {
        const auto written = ::write(fd, text.data() + done, text.size() - done);
        if (written > 0)
            done += static_cast<std::size_t>(written);
        else if (written == 0)
            writeError = EIO;
        else if (errno != EINTR)
            writeError = errno;
    }
    if (writeError == EPIPE && ! pipeSignalWasPending)
    {
        // Taken here so it is not delivered once the mask is restored.
        const timespec noWait {};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR)
        {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

    // An earlier write error is kept over one from close(), and the descriptor is given up before
    // the throw.
    if (::close(fd) != 0 && writeError == 0 && errno != EINTR)
        writeError = errno;
    if (writeError != 0)
        throw ProbeWriteRefused { path + ": " + std::strerror(writeError) };
}
} // namespace

WindowsStartupProbe::WindowsStartupProbe(Clock clockToUse)
    : clock(std::move(clockToUse)), self(std::make_shared<WindowsStartupProbe*>(this))
{
}

WindowsStartupProbe::~WindowsStartupProbe()
{
    cancelHeartbeat();
}

WindowsStartupProbe& WindowsStartupProbe::instance()
{
    // Lives as long as the process, like the trace it writes.
    static auto* probe = new WindowsStartupProbe();
    return *probe;
}

void WindowsStartupProbe::start()
{
    if (probeFile.has_value())
        return;

    const char* path = std::getenv(pathVariable);
    if (path == nullptr || *path == '\0')
        return;

    probeFile = std::string(path);
    write("main_started");
    // The first write may already have turned the probe off, and then no heartbeat may start.
    if (! probeFile.has_value())
        return;

    scheduleHeartbeat();
    afterNextFrame([](WindowsStartupProbe& probe) { probe.write("first_frame"); });
}

void WindowsStartupProbe::stage(std::string_view stageName)
{
    write("auth_stage", { { "stage", std::string(stageName) } });
}

void WindowsStartupProbe::error(std::string_view source, std::string_view message)
{
    write("error", { { "source", std::string(source) }, { "message", std::string(message) } });
}

void WindowsStartupProbe::scheduleHeartbeat()
{
    heartbeatScheduler = &async::Scheduler::current();
    heartbeatTimer = heartbeatScheduler->postAfter(heartbeatPeriod, [weak = std::weak_ptr(self)] {
        const auto alive = weak.lock();
        if (alive == nullptr)
            return;
        auto& probe = **alive;
        // This timer has fired, so its id is stale; left set, it would make the heartbeat look
        // running and block a restart.
        probe.heartbeatTimer.reset();
        if (! probe.probeFile.has_value())
            return;

        // Callbacks wait while frames stall, then run in a burst: the gap shows in the trace.
        probe.afterNextFrame([](WindowsStartupProbe& ticked) {
            // Counts heartbeats written after a frame, not frames drawn; a pause does not reset
            // it.
            ++ticked.frameCounter;
            ticked.write("frame_heartbeat", { { "frame", ticked.frameCounter } });
        });
        // Asked for after the callback is registered, so that this frame can run it.
        async::FrameScheduler::current().requestFrame(false);
        probe.scheduleHeartbeat();
    });
}

void WindowsStartupProbe::cancelHeartbeat()
{
    // The id means something only to the scheduler that issued it. The stored pointer is compared
    // before use, so a scheduler that is no longer current is not touched.
    if (heartbeatTimer.has_value() && heartbeatScheduler == &async::Scheduler::current())
        heartbeatScheduler->cancelTimer(*heartbeatTimer);
    heartbeatTimer.reset();
}

void WindowsStartupProbe::setHeartbeatPaused(bool paused)
{
    // A frame callback already waiting still writes its line after a pause. When resuming, the
    // timer check prevents a second chain of ticks.
    if (paused)
        cancelHeartbeat();
    else if (probeFile.has_value() && ! heartbeatTimer.has_value())
        scheduleHeartbeat();
}

void WindowsStartupProbe::afterNextFrame(std::function<void(WindowsStartupProbe&)> callback)
{
    async::FrameScheduler::current().callAfterNextFrame([weak = std::weak_ptr(self), callback = std::move(callback)] {
        if (const auto alive = weak.lock())
            callback(**alive);
    });
}

void WindowsStartupProbe::write(std::string_view event, const std::vector<ExtraField>& extra)
{
    if (! probeFile.has_value())
        return;

    // Keeps insertion order, so event, pid and utc lead each line.
    nlohmann::ordered_json line;
    line["event"] = std::string(event);
    line["pid"] = static_cast<int64_t>(::getpid());
    line["utc"] = formatUtc(clock());
    for (const auto& [key, value] : extra)
        std::visit([&line, &key](const auto& held) { line[key] = held; }, value);

    try
    {
        // Line breaks inside values are escaped, which keeps one event on one line. Invalid UTF-8
        // is replaced, since dump() would otherwise throw an exception not caught here.
        appendAndFlush(*probeFile, line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    }
    catch (const ProbeWriteRefused& refused)
    {
        turnOff(refused.reason);
    }
}

void WindowsStartupProbe::turnOff(const std::string& reason)
{
    engine_client::clientDebugPrint("Windows startup probe could not write diagnostics: " + reason);
    cancelHeartbeat();
    probeFile.reset();
}

std::string WindowsStartupProbe::formatUtc(std::chrono::system_clock::time_point time)
{
    using namespace std::chrono;
    const auto micros = duration_cast<microseconds>(time.time_since_epoch()).count();
    auto seconds = micros / 1'000'000;
    auto fraction = micros % 1'000'000;
    // Division rounds toward zero, so times before 1970 need a borrow: -1 microsecond gives second
    // -1 and fraction 999999, printed as 1969-12-31T23:59:59.999999Z.
    if (fraction < 0)
    {
        fraction += 1'000'000;
        --seconds;
    }

    const std::time_t whole = static_cast<std::time_t>(seconds);
    std::tm parts {};
    ::gmtime_r(&whole, &parts);

    char text[48];
    const auto length = std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", parts.tm_year + 1900,
                                      parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                                      static_cast<int>(fraction / 1000));
    std::string formatted(text, static_cast<size_t>(length));
    // A fraction of 678005 prints .678 and then 005; 678000 stops at .678.
    if (fraction % 1000 != 0)
    {
        std::snprintf(text, sizeof(text), "%03d", static_cast<int>(fraction % 1000));
        formatted += text;
    }
    return formatted + "Z";
}

} // namespace tramelo
