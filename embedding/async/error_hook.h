#pragma once

#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tramelo::async
{

// A failure nobody handled: an unobserved task failure, or an exception thrown
// by a callback the async core ran (a posted call, a timer, a task callback, a
// stream subscriber, a loop hook).
struct ErrorReport
{
    std::string where;
    std::exception_ptr error;
    std::string message;
};

// Every such failure goes to one hook, always on the message thread.
using ErrorHook = std::function<void(const ErrorReport&)>;

// Installs the hook and returns the previous one. An empty hook restores the
// default, which writes one line to the debug output.
ErrorHook setErrorHook(ErrorHook hook);

// Hands a failure to the hook; from another thread it is posted to the message
// thread first.
void reportError(std::string where, std::exception_ptr error) noexcept;

// The exception's what(), or a fixed text for exceptions that are not std::exception.
std::string describeError(const std::exception_ptr& error);

// Runs the function; whatever it throws goes to the error hook instead of up
// the stack (into JUCE's dispatch loop or a worker thread).
template <typename F>
void runGuarded(std::string_view where, F&& function) noexcept
{
    try
    {
        std::forward<F>(function)();
    }
    catch (...)
    {
        reportError(std::string(where), std::current_exception());
    }
}

} // namespace tramelo::async
