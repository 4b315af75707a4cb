#pragma once

#include "embedding/async/outcome.h"

#include <exception>
#include <string>

namespace tramelo::testing
{

// The message a task failed with; empty when it succeeded.
template <typename T>
std::string failureText(const async::Outcome<T>& outcome)
{
    if (outcome.succeeded())
        return {};
    try
    {
        std::rethrow_exception(outcome.error());
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    catch (...)
    {
        return "unknown error";
    }
}

} // namespace tramelo::testing
