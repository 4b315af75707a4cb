/*
 * Adapts JUCE's logger interface to the engine's debug sink through one process-wide object.
 */
#include "engine_plugin/bridge/engine_juce_logger.h"

#include "engine_plugin/bridge/engine_debug_log.h"

#include <juce_core/juce_core.h>

namespace tramelo_engine
{
namespace
{
class EngineDebugLogger final : public juce::Logger
{
    void logMessage(const juce::String& message) override { engineDebugLog(message.toRawUTF8()); }
};
} // namespace

void forwardJuceLoggerToEngineDebugLog()
{
    // Static because JUCE does not take ownership of the logger and keeps using the pointer after
    // this call.
    static EngineDebugLogger logger;
    juce::Logger::setCurrentLogger(&logger);
}

} // namespace tramelo_engine
