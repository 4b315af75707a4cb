/*
 * Guards against a null pointer, then hands prefix and text to the shared debug-line writer.
 */
#include "engine_plugin/bridge/engine_debug_log.h"

#include "embedding/debug_output.h"

namespace tramelo_engine
{

void engineDebugLog(const char* text) noexcept
{
    if (text == nullptr)
        return;

    tramelo::writeDebugLine("[JUCE] ", text);
}

} // namespace tramelo_engine
