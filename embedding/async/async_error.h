#pragma once

#include <chrono>
#include <exception>
#include <stdexcept>
#include <string>

namespace tramelo::async
{

// The failure of a task whose cancellation token fired; it surfaces at the
// task's next wait. Not reported to the error hook: cancelling is not a fault.
class Cancelled : public std::runtime_error
{
public:
    Cancelled() : std::runtime_error("cancelled") {}
};

// The failure of an await with a time-out whose limit passed first.
class TimeoutError : public std::runtime_error
{
public:
    explicit TimeoutError(std::chrono::milliseconds limitToUse)
        : std::runtime_error("timed out after " + std::to_string(limitToUse.count()) + " ms"),
          limit(limitToUse)
    {
    }

    std::chrono::milliseconds limit;
};

// The producer of a one-shot result went away without settling it, so its
// waiters fail instead of hanging forever.
class AbandonedError : public std::runtime_error
{
public:
    explicit AbandonedError(const std::string& what)
        : std::runtime_error(what.empty() ? "abandoned without a result" : what + " was abandoned without a result")
    {
    }
};

// Whether the failure is an Error (or derives from one).
template <typename Error>
bool isOfType(const std::exception_ptr& error) noexcept
{
    if (error == nullptr)
        return false;
    try
    {
        std::rethrow_exception(error);
    }
    catch (const Error&)
    {
        return true;
    }
    catch (...)
    {
        return false;
    }
}

bool isCancellation(const std::exception_ptr& error) noexcept;
bool isAbandonment(const std::exception_ptr& error) noexcept;

} // namespace tramelo::async
