#pragma once

#include "embedding/async/async_error.h"

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace tramelo::async
{

// How a task ended: its value, or the exception it failed with.
template <typename T>
class Outcome
{
public:
    // void tasks store an empty marker, so one class serves both kinds.
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    static Outcome success(Stored value = {}) { return Outcome(std::move(value)); }
    static Outcome failure(std::exception_ptr error) { return Outcome(std::move(error)); }

    // Runs the function and keeps what it returns or throws.
    template <typename F>
    static Outcome capture(F&& function) noexcept
    {
        try
        {
            if constexpr (std::is_void_v<T>)
            {
                std::forward<F>(function)();
                return success();
            }
            else
            {
                return success(std::forward<F>(function)());
            }
        }
        catch (...)
        {
            return failure(std::current_exception());
        }
    }

    bool succeeded() const noexcept { return result.index() == 0; }
    bool wasCancelled() const noexcept { return ! succeeded() && isCancellation(error()); }

    // The failure, or nullptr after a success.
    std::exception_ptr error() const noexcept
    {
        return succeeded() ? nullptr : std::get<std::exception_ptr>(result);
    }

    void rethrowIfFailed() const
    {
        if (! succeeded())
            std::rethrow_exception(std::get<std::exception_ptr>(result));
    }

    // The value; rethrows the failure.
    const Stored& value() const
    {
        rethrowIfFailed();
        return std::get<Stored>(result);
    }

    // The value moved out, for its one reader; rethrows the failure.
    Stored takeValue()
    {
        rethrowIfFailed();
        return std::move(std::get<Stored>(result));
    }

private:
    explicit Outcome(Stored value) : result(std::in_place_index<0>, std::move(value)) {}
    explicit Outcome(std::exception_ptr error) : result(std::in_place_index<1>, std::move(error)) {}

    std::variant<Stored, std::exception_ptr> result;
};

} // namespace tramelo::async
