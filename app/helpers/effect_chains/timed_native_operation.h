#pragma once

// The time-out guard around every engine call that loads a plug-in or
// applies plug-in state: a plug-in that hangs while it loads must not hang
// the restore behind it. The call itself cannot be cancelled; a late result
// is dropped, so callers that must not keep what a late call leaves behind
// clean up in onTimeout.

#include "app/core/debug_log.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"
#include "embedding/async/with_timeout.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

using NativeOperationLogger = std::function<void(const std::string& line)>;

namespace timed_native_operation_detail
{
inline std::string resultText(bool value)
{
    return value ? "true" : "false";
}
inline std::string resultText(const std::string& value)
{
    return value;
}
template <typename T>
std::string resultText(const T&)
{
    return "value";
}
void log(const NativeOperationLogger& logger, const std::string& line);
std::string elapsedMs(std::chrono::milliseconds started);
} // namespace timed_native_operation_detail

// The operation's result; none after a time-out or an error, each logged
// with the label as "[PluginRestore] ..." lines (to the debug sink when no
// logger is given).
template <typename T>
async::Task<std::optional<T>> runTimedNativeOperation(std::string label, std::function<async::Task<T>()> operation,
                                                      NativeOperationLogger logger, std::chrono::milliseconds timeout,
                                                      std::function<async::Task<>()> onTimeout = {})
{
    namespace detail = timed_native_operation_detail;
    const auto started = async::Scheduler::current().now();
    detail::log(logger, "[PluginRestore] start " + label);
    bool timedOut = false;
    std::exception_ptr failure;
    try
    {
        auto running = async::withTimeout(operation(), timeout);
        auto result = co_await running;
        detail::log(logger, "[PluginRestore] done " + label + " in " + detail::elapsedMs(started) + "ms result="
                                + detail::resultText(result));
        co_return std::optional<T>(std::move(result));
    }
    catch (const async::TimeoutError&)
    {
        timedOut = true;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (! timedOut)
    {
        detail::log(logger, "[PluginRestore] failed " + label + " after " + detail::elapsedMs(started)
                                + "ms: " + async::describeError(failure));
        co_return std::nullopt;
    }
    detail::log(logger, "[PluginRestore] timeout " + label + " after " + detail::elapsedMs(started) + "ms");
    if (onTimeout)
    {
        try
        {
            auto cleaning = onTimeout();
            co_await cleaning;
        }
        catch (...)
        {
            detail::log(logger, "[PluginRestore] timeout cleanup failed " + label + ": "
                                    + async::describeError(std::current_exception()));
        }
    }
    co_return std::nullopt;
}

} // namespace tramelo
