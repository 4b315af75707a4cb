/*
 * Passes errors that were already caught to one handler shared by the whole process. Reporting
 * copies that handler under a mutex and calls the copy; with no handler, or with one that throws,
 * the error is printed to the debug output instead.
 */
#include "app/main/framework_error.h"

#include "app/core/debug_log.h"
#include "embedding/async/error_hook.h"

#include <mutex>

namespace tramelo
{
namespace
{
std::mutex handlerLock;
FrameworkErrorHandler installedHandler;
} // namespace

std::string describeException(const std::exception_ptr& error)
{
    return async::describeError(error);
}

void presentFrameworkError(const FrameworkErrorDetails& details) noexcept
{
    try
    {
        debugPrint("Exception caught by " + details.library + " " + details.context + ": " + describeException(details.exception));
    }
    catch (...)
    {
        // Building the text above can itself throw, for instance when memory runs out, so a fixed
        // text remains.
        debugPrint("Exception caught by the application's framework layer");
    }
}

void reportFrameworkError(const FrameworkErrorDetails& details) noexcept
{
    // Called from a copy after the lock is released, so a handler may install another one without
    // deadlocking on this non-recursive mutex.
    FrameworkErrorHandler handler;
    {
        const std::lock_guard<std::mutex> lock(handlerLock);
        handler = installedHandler;
    }

    if (! handler)
    {
        presentFrameworkError(details);
        return;
    }

    try
    {
        handler(details);
    }
    catch (...)
    {
        presentFrameworkError(details);
        debugPrint("Framework error handler failed");
    }
}

FrameworkErrorHandler setFrameworkErrorHandler(FrameworkErrorHandler handler)
{
    const std::lock_guard<std::mutex> lock(handlerLock);
    std::swap(installedHandler, handler);
    return handler;
}

} // namespace tramelo
