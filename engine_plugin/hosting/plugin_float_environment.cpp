/*
 * Saves the calling thread's floating-point environment before turning denormal flushing on, and
 * puts it back at scope end, on that same thread.
 */
#include "engine_plugin/hosting/plugin_float_environment.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tramelo_engine
{

ScopedPluginFloatEnvironment::ScopedPluginFloatEnvironment() noexcept
{
    std::fegetenv(&kept);
    juce::FloatVectorOperations::disableDenormalisedNumberSupport(true);
}

ScopedPluginFloatEnvironment::~ScopedPluginFloatEnvironment()
{
    std::fesetenv(&kept);
}

} // namespace tramelo_engine
