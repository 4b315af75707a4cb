/*
 * Routes failures to one hook shared by the whole process. reportError builds the report on the
 * failing thread and delivers it directly or through a posted turn; deliver then chooses between
 * the installed hook and the debug output. Both catch what goes wrong on the way and write a line
 * to the debug output instead.
 */
#include "embedding/async/error_hook.h"

#include "embedding/async/scheduler.h"
#include "embedding/debug_output.h"

#include <mutex>

namespace tramelo::async
{
namespace
{
std::mutex hookLock;
ErrorHook installedHook;

void writeToDebugOutput(const ErrorReport& report)
{
    writeDebugOutput("Unhandled async failure in " + report.where + ": " + report.message + "\n");
}

void deliver(const ErrorReport& report) noexcept
{
    ErrorHook hook;
    {
        const std::lock_guard<std::mutex> lock(hookLock);
        // Copied so that the hook runs without the lock: it may call setErrorHook, which takes the
        // same mutex, and replacing it meanwhile does not destroy the copy being run.
        hook = installedHook;
    }

    try
    {
        if (hook)
            hook(report);
        else
            writeToDebugOutput(report);
    }
    catch (...)
    {
        // The hook itself failed: nothing is left to hand this to but the debug output.
        writeDebugOutput("Error hook failed while reporting a failure in " + report.where + "\n");
    }
}
} // namespace

ErrorHook setErrorHook(ErrorHook hook)
{
    const std::lock_guard<std::mutex> lock(hookLock);
    std::swap(installedHook, hook);
    return hook;
}

std::string describeError(const std::exception_ptr& error)
{
    if (error == nullptr)
        return "no error";

    try
    {
        std::rethrow_exception(error);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    catch (...)
    {
        return "unknown exception";
    }
}

void reportError(std::string where, std::exception_ptr error) noexcept
{
    try
    {
        // The error is copied, not moved, since describeError reads it afterwards in the same
        // braces, which are evaluated left to right.
        ErrorReport report { std::move(where), error, describeError(error) };
        auto& scheduler = Scheduler::current();

        if (scheduler.isMessageThread())
            deliver(report);
        else
            scheduler.post([report] { deliver(report); });
    }
    catch (...)
    {
        writeDebugOutput("Could not report an async failure\n");
    }
}

} // namespace tramelo::async
