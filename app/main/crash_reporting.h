#pragma once

#include "app/main/framework_error.h"
#include "embedding/async/task.h"

#include <exception>
#include <string>

namespace tramelo
{

// Where the error hooks send what went wrong. The crash-reporting client
// implements it; until it is built the application runs with
// InertCrashReporting. Capture calls never throw.
class CrashReporting
{
public:
    virtual ~CrashReporting() = default;

    // Once, as the "crash_reporting.initialize" start-up step.
    virtual async::Task<void> initialize() = 0;

    // An uncaught asynchronous error; the stack trace is what is known of where it happened.
    virtual void captureException(const std::exception_ptr& error, const std::string& stackTrace) noexcept = 0;

    virtual void captureFrameworkError(const FrameworkErrorDetails& details) noexcept = 0;
};

// Captures nothing: crash reporting without a reporting client.
class InertCrashReporting final : public CrashReporting
{
public:
    async::Task<void> initialize() override { return async::Task<void>::completed(); }
    void captureException(const std::exception_ptr&, const std::string&) noexcept override {}
    void captureFrameworkError(const FrameworkErrorDetails&) noexcept override {}
};

} // namespace tramelo
