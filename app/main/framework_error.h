#pragma once

#include <exception>
#include <functional>
#include <string>

namespace tramelo
{

// An error the application's framework layer caught: an exception that left
// a JUCE callback, or a start-up step that failed.
struct FrameworkErrorDetails
{
    std::exception_ptr exception;
    std::string library;  // who caught it, e.g. "tramelo.startup"
    std::string context;  // what was running, e.g. "while running startup step \"x\""
};

using FrameworkErrorHandler = std::function<void(const FrameworkErrorDetails& details)>;

// Hands the error to the installed handler, or presents it when none is.
// Never throws: a handler that fails is reported to the debug output.
void reportFrameworkError(const FrameworkErrorDetails& details) noexcept;

// Installs the handler (empty restores presenting only); returns the previous one.
FrameworkErrorHandler setFrameworkErrorHandler(FrameworkErrorHandler handler);

// The default way: one block on the debug output naming the library, the
// context and the error.
void presentFrameworkError(const FrameworkErrorDetails& details) noexcept;

// The exception's text, or a fixed text for exceptions of other types.
std::string describeException(const std::exception_ptr& error);

} // namespace tramelo
