#pragma once

#include "embedding/debug_output.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo::testing
{

// Captures everything written to the debug output while it lives, from any
// thread, and puts the previous sink back when it ends. Threads that write
// must be joined before the capture ends.
class DebugCapture
{
public:
    DebugCapture() noexcept;
    ~DebugCapture();

    DebugCapture(const DebugCapture&) = delete;
    DebugCapture& operator=(const DebugCapture&) = delete;

    // Each write as it arrived, in arrival order.
    std::vector<std::string> writes() const;

    // All writes joined.
    std::string text() const;

    // The joined text split at newlines (newlines removed); an unterminated
    // tail counts as a last line.
    std::vector<std::string> lines() const;

private:
    static void receive(void* context, std::string_view text);

    mutable std::mutex mutex;
    std::vector<std::string> received;
    DebugOutputTarget previous;
};

} // namespace tramelo::testing
