#pragma once

#include <string_view>

namespace tramelo
{

// The process's debug output, standing in for a debugger's output window.
// Writes go to stderr unless a test has installed a capture sink. Safe from any
// thread; takes no lock (the sink pointer is atomic).
using DebugOutputSink = void (*)(void* context, std::string_view text);

void writeDebugOutput(std::string_view text) noexcept;

// Writes prefix + text + "\n" as one write, so lines from different threads
// stay whole. Lines up to 1 KiB are built on the stack (no allocation); a
// longer line that cannot be allocated is dropped.
void writeDebugLine(std::string_view prefix, std::string_view text) noexcept;

// Installs a sink; returns the previous one. Passing nullptr restores stderr.
struct DebugOutputTarget
{
    DebugOutputSink sink = nullptr;
    void* context = nullptr;
};
DebugOutputTarget setDebugOutputTarget(DebugOutputTarget target) noexcept;

} // namespace tramelo
