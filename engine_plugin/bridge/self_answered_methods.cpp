/*
 * Answers calls that need no recording or row state: each handler builds its reply on the calling
 * thread and sends it at once, with no message-thread hop. None of them reads the arguments.
 */
#include "engine_plugin/bridge/engine_method_handlers.h"

#include "engine_plugin/bridge/platform_version.h"

namespace tramelo_engine::methods
{

using tramelo::embedding::EncodableList;
using tramelo::embedding::EncodableMap;
using tramelo::embedding::EncodableValue;

void getPlatformVersion(MethodContext& context)
{
    context.result->success(EncodableValue(platformVersionText()));
}

void getEngineCapabilities(MethodContext& context)
{
    // Constant: the engine is neither touched nor created.
    EncodableMap capabilities;
    capabilities[EncodableValue("externalPluginHosting")] = EncodableValue(true);
    // A list even with a single entry, so a reader can loop over it and further formats would not
    // change the reply's shape.
    capabilities[EncodableValue("supportedPluginFormats")] = EncodableValue(EncodableList { EncodableValue("VST3") });
    capabilities[EncodableValue("nativePluginEditor")] = EncodableValue(true);
    context.result->success(EncodableValue(std::move(capabilities)));
}

void internalLog(MethodContext& context)
{
    context.result->success(EncodableValue("testing blabla success"));
}

} // namespace tramelo_engine::methods
