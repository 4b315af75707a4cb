#pragma once

#include "embedding/async/task.h"
#include "tramelo_engine/engine_channel.h"
#include "tramelo_engine/error_policy.h"

#include <string>

namespace tramelo
{

// One method call of an operation: what is sent, and how failures are met.
struct EngineCall
{
    std::string method;
    ErrorPolicy policy;
    embedding::EncodableMap arguments;
    bool hasArguments = true;
    // The operation's own name where it differs from the method.
    std::string logName = {};

    const std::string& nameForLog() const noexcept { return logName.empty() ? method : logName; }
    // Moves the arguments out: a call is sent once.
    embedding::EncodableValue takeWireArguments()
    {
        return hasArguments ? embedding::EncodableValue(std::move(arguments)) : embedding::EncodableValue();
    }
};

inline EngineCall callWithoutArguments(std::string method, ErrorPolicy policy)
{
    return EngineCall { std::move(method), policy, {}, false };
}

// Sends the call, converts its reply, and answers a failure the policy
// absorbs with the fallback. The conversion's own failures (a reply of the
// wrong type) count as "other errors".
template <typename R, typename Convert>
async::Task<R> callEngine(EngineCall call, Convert convert, R fallback)
{
    try
    {
        const auto reply = co_await EngineChannel::invoke(call.method, call.takeWireArguments());
        co_return convert(EngineChannel::successValue(reply, call.method));
    }
    catch (...)
    {
        absorbOrRethrow(call.policy, call.nameForLog(), std::current_exception());
    }
    co_return fallback;
}

// For operations whose reply is ignored: completing is their default.
async::Task<> callEngine(EngineCall call);

} // namespace tramelo
