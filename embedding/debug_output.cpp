#include "embedding/debug_output.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unistd.h>

namespace tramelo
{
namespace
{
// Readers see sink and context together through one pointer-sized atomic, which
// is lock-free everywhere. Installed targets are kept until exit because a
// writer on another thread may still be reading a replaced one; only tests
// install targets, so the list stays small.
std::atomic<const DebugOutputTarget*> currentTarget { nullptr };
std::mutex installLock;

std::deque<DebugOutputTarget>& installedTargets()
{
    static std::deque<DebugOutputTarget> targets;
    return targets;
}

void writeToStderr(std::string_view text) noexcept
{
    // write(2) rather than stdio: no lock, no allocation, fine on the audio thread.
    const char* data = text.data();
    size_t remaining = text.size();
    while (remaining > 0)
    {
        const ssize_t written = ::write(STDERR_FILENO, data, remaining);
        if (written <= 0)
            return;
        data += written;
        remaining -= static_cast<size_t>(written);
    }
}
} // namespace

void writeDebugOutput(std::string_view text) noexcept
{
    const DebugOutputTarget* target = currentTarget.load(std::memory_order_acquire);
    if (target != nullptr && target->sink != nullptr)
        target->sink(target->context, text);
    else
        writeToStderr(text);
}

void writeDebugLine(std::string_view prefix, std::string_view text) noexcept
{
    const size_t total = prefix.size() + text.size() + 1;

    char local[1024];
    if (total <= sizeof(local))
    {
        // An empty view may have a null data pointer, which memcpy must not see.
        if (! prefix.empty())
            std::memcpy(local, prefix.data(), prefix.size());
        if (! text.empty())
            std::memcpy(local + prefix.size(), text.data(), text.size());
        local[total - 1] = '\n';
        writeDebugOutput(std::string_view(local, total));
        return;
    }

    try
    {
        std::string line;
        line.reserve(total);
        line.append(prefix).append(text).push_back('\n');
        writeDebugOutput(line);
    }
    catch (...)
    {
        // Out of memory: the line is lost, the caller goes on.
    }
}

DebugOutputTarget setDebugOutputTarget(DebugOutputTarget target) noexcept
{
    const std::lock_guard<std::mutex> guard(installLock);
    const DebugOutputTarget* installed = nullptr;
    try
    {
        installed = &installedTargets().emplace_back(target);
    }
    catch (...)
    {
        return DebugOutputTarget {};
    }
    const DebugOutputTarget* previous = currentTarget.exchange(installed, std::memory_order_acq_rel);
    return previous != nullptr ? *previous : DebugOutputTarget {};
}

} // namespace tramelo
