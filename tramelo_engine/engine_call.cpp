/*
 * Awaits the call as a throwaway bool; failures the policy does not absorb still throw.
 */
#include "tramelo_engine/engine_call.h"

namespace tramelo
{

async::Task<> callEngine(EngineCall call)
{
    co_await callEngineFromReply<bool>(std::move(call), [](const embedding::EncodableValue&) { return true; }, false);
}

} // namespace tramelo
