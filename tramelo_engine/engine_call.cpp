#include "tramelo_engine/engine_call.h"

namespace tramelo
{

async::Task<> callEngine(EngineCall call)
{
    try
    {
        const auto reply = co_await EngineChannel::invoke(call.method, call.takeWireArguments());
        EngineChannel::successValue(reply, call.method);
    }
    catch (...)
    {
        absorbOrRethrow(call.policy, call.nameForLog(), std::current_exception());
    }
}

} // namespace tramelo
