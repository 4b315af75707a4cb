#include "engine_plugin/hosting/plugin_process_watch.h"

#include "engine_plugin/effects/plugin_host_guard.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tramelo_engine
{
namespace
{
// The marker as it will be written, but for the time line.
struct WatchedPlugin
{
    std::string markerPath;
    std::string markerText;
};

constexpr int watchCapacity = 256;
// Threads processing a watched plug-in at once (devices, exports, stress tests).
constexpr int laneCount = 32;

std::array<std::atomic<WatchedPlugin*>, watchCapacity> watched {};

struct Lane
{
    std::atomic<std::uintptr_t> thread { 0 };
    std::atomic<int> watchId { 0 };
    // How many of its thread's marks were held when it was taken: the
    // deepest is the plug-in a crash is in.
    std::atomic<int> depth { 0 };
    // Held past its mark by an exception out of the plug-in's call.
    std::atomic<bool> kept { false };
};
std::array<Lane, laneCount> lanes;

std::mutex& watchLock()
{
    static std::mutex lock;
    return lock;
}

constexpr std::array<int, 5> crashSignals { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT };
std::array<struct sigaction, crashSignals.size()> previousActions {};

std::uintptr_t currentThreadKey() noexcept
{
    return static_cast<std::uintptr_t>(pthread_self());
}

// Writes digits of value, zero-padded to width, at out; returns the end.
char* putNumber(char* out, long value, int width) noexcept
{
    for (int i = width - 1; i >= 0; --i)
    {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The UTC time as "2026-12-15T07:05:09.123Z" followed by CR LF, from the
// clock alone (no locale, no allocation). Returns the length.
int formatUtcNow(char* out) noexcept
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const long seconds = static_cast<long>(now.tv_sec);
    long days = seconds / 86400;
    const long secondOfDay = seconds % 86400;
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    days += 719468;
    const long era = days / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    char* p = out;
    p = putNumber(p, year, 4);
    *p++ = '-';
    p = putNumber(p, month, 2);
    *p++ = '-';
    p = putNumber(p, day, 2);
    *p++ = 'T';
    p = putNumber(p, secondOfDay / 3600, 2);
    *p++ = ':';
    p = putNumber(p, secondOfDay / 60 % 60, 2);
    *p++ = ':';
    p = putNumber(p, secondOfDay % 60, 2);
    *p++ = '.';
    p = putNumber(p, now.tv_nsec / 1000000, 3);
    *p++ = 'Z';
    *p++ = '\r';
    *p++ = '\n';
    return static_cast<int>(p - out);
}

void writeAll(int fd, const char* data, std::size_t size) noexcept
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written <= 0)
            return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void vacate(Lane& lane) noexcept
{
    lane.watchId.store(0, std::memory_order_release);
    lane.kept.store(false, std::memory_order_release);
    lane.thread.store(0, std::memory_order_release);
}

// The thread goes on: the lanes an exception kept held for it are released.
// Answers how many of its lanes stay held (its marks still open).
int releaseKeptLanesOf(std::uintptr_t thread) noexcept
{
    int held = 0;
    for (auto& lane : lanes)
        if (lane.thread.load(std::memory_order_acquire) == thread)
        {
            if (lane.kept.load(std::memory_order_acquire))
                vacate(lane);
            else
                ++held;
        }
    return held;
}

void writeMarkerOfCrashingThread() noexcept
{
    const auto thread = currentThreadKey();
    const Lane* innermost = nullptr;
    for (const auto& lane : lanes)
        if (lane.thread.load(std::memory_order_acquire) == thread
            && (innermost == nullptr || lane.depth.load(std::memory_order_relaxed) > innermost->depth.load(std::memory_order_relaxed)))
            innermost = &lane;
    if (innermost == nullptr)
        return;
    const int id = innermost->watchId.load(std::memory_order_acquire);
    const auto* plugin = id > 0 && id < watchCapacity ? watched[static_cast<std::size_t>(id)].load() : nullptr;
    if (plugin == nullptr)
        return;
    const int fd = ::open(plugin->markerPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    // Crashes the marker keeps until their records are written stay ahead of this one.
    const auto kept = keptCrashMarkerLines();
    writeAll(fd, kept.data(), kept.size());
    writeAll(fd, plugin->markerText.data(), plugin->markerText.size());
    char time[40];
    writeAll(fd, time, static_cast<std::size_t>(formatUtcNow(time)));
    ::close(fd);
}

void onCrashSignal(int signal, siginfo_t*, void*)
{
    const int savedErrno = errno;
    writeMarkerOfCrashingThread();
    // The handling there was before takes the signal: raised again, it is
    // delivered when this handler returns (a fault also recurs on return).
    for (std::size_t i = 0; i < crashSignals.size(); ++i)
        if (crashSignals[i] == signal)
            ::sigaction(signal, &previousActions[i], nullptr);
    ::raise(signal);
    errno = savedErrno;
}
} // namespace

int watchProcessedPlugin(const juce::String& pluginId, const char* context)
{
    const auto trimmed = pluginId.trim();
    if (trimmed.isEmpty())
        return 0;
    installPluginCrashHandler();
    // The handler cannot make folders: the marker's folder is made now.
    pluginHostGuardFolder().createDirectory();
    auto plugin = std::make_unique<WatchedPlugin>();
    plugin->markerPath = pendingLoadMarkerFile().getFullPathName().toStdString();
    plugin->markerText = (trimmed + "\r\n" + context + "\r\n").toStdString();
    const std::lock_guard<std::mutex> lock(watchLock());
    for (int id = 1; id < watchCapacity; ++id)
        if (watched[static_cast<std::size_t>(id)].load() == nullptr)
        {
            watched[static_cast<std::size_t>(id)].store(plugin.release());
            return id;
        }
    return 0;
}

void unwatchProcessedPlugin(int watchId)
{
    if (watchId <= 0 || watchId >= watchCapacity)
        return;
    const std::lock_guard<std::mutex> lock(watchLock());
    delete watched[static_cast<std::size_t>(watchId)].exchange(nullptr);
}

ScopedPluginProcessing::ScopedPluginProcessing(int watchId) noexcept
{
    if (watchId <= 0)
        return;
    const auto thread = currentThreadKey();
    const int depth = releaseKeptLanesOf(thread);
    for (int i = 0; i < laneCount; ++i)
    {
        std::uintptr_t vacant = 0;
        auto& candidate = lanes[static_cast<std::size_t>(i)];
        if (candidate.thread.compare_exchange_strong(vacant, thread, std::memory_order_acq_rel))
        {
            candidate.depth.store(depth, std::memory_order_relaxed);
            candidate.watchId.store(watchId, std::memory_order_release);
            lane = i;
            return;
        }
    }
}

ScopedPluginProcessing::~ScopedPluginProcessing()
{
    if (lane < 0)
        return;
    auto& held = lanes[static_cast<std::size_t>(lane)];
    if (kept)
        held.kept.store(true, std::memory_order_release);
    else
        vacate(held);
}

void releaseKeptPluginProcessing() noexcept
{
    releaseKeptLanesOf(currentThreadKey());
}

void installPluginCrashHandler()
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        for (std::size_t i = 0; i < crashSignals.size(); ++i)
        {
            struct sigaction action {};
            action.sa_sigaction = onCrashSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_SIGINFO | SA_ONSTACK;
            ::sigaction(crashSignals[i], &action, &previousActions[i]);
        }
    });
}

} // namespace tramelo_engine
