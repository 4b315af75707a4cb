#pragma once

#include <cfenv>

namespace tramelo_engine
{

// A plug-in may change the floating-point environment in its call (many
// reset it to the default, denormals supported) and leave it so: everything
// done after it on that thread would then run on denormal arithmetic, or
// round or trap as the plug-in chose. The call gets the environment with
// denormals flushed, and the thread gets its own back after it. Neither
// allocates nor locks, so the audio thread may use it.
class ScopedPluginFloatEnvironment
{
public:
    ScopedPluginFloatEnvironment() noexcept;
    ~ScopedPluginFloatEnvironment();

    ScopedPluginFloatEnvironment(const ScopedPluginFloatEnvironment&) = delete;
    ScopedPluginFloatEnvironment& operator=(const ScopedPluginFloatEnvironment&) = delete;

private:
    std::fenv_t kept {};
};

} // namespace tramelo_engine
