#pragma once

#include <exception>
#include <string_view>

namespace tramelo
{

// What a failed engine call gives, per error kind (platform error, missing
// implementation, anything else): the error reaches the caller, or the
// operation answers its default reply with or without a debug line.
enum class ErrorPolicy
{
    A, // the common one: only platform errors are absorbed
    B,
    C,
    D, // every failure reaches the caller
    E, // nothing reaches the caller, silently
    F,
    G
};

// Called from inside a catch handler with the caught failure: returns when
// the policy absorbs it (after writing "TrameloEngine.<logName> failed: <error>"
// where the policy logs), rethrows it otherwise.
void absorbOrRethrow(ErrorPolicy policy, std::string_view logName, const std::exception_ptr& failure);

// Writes the client's failure line for an operation.
void logEngineFailure(std::string_view logName, std::string_view errorText) noexcept;

} // namespace tramelo
