#include "tramelo_engine/tramelo_engine.h"

#include "tramelo_engine/engine_call.h"

namespace tramelo
{

async::Task<> TrameloEngine::closeHostedPluginEditors()
{
    // Letting every failure through would fail each recording on an engine
    // without the handler.
    return callEngine(callWithoutArguments("closeHostedPluginEditors", ErrorPolicy::B));
}

} // namespace tramelo
