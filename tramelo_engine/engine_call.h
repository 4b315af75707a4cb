#pragma once

#include "embedding/async/async_error.h"
#include "embedding/async/completer.h"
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
// wrong type) count as "other errors", and a reply the link drops is an
// abandoned call. No coroutine stands between the channel and the caller: the
// reply is converted in the turn it arrives in, and the task settles there.
// The live visuals' frames, asked for many times a second, use this directly.
template <typename R, typename Convert>
async::Task<R> callEngineFromReply(EngineCall call, Convert convert, R fallback)
{
    class Pending
    {
    public:
        Pending(EngineCall callToAnswer, Convert conversion, R fallbackValue)
            : call(std::move(callToAnswer)), convert(std::move(conversion)), fallback(std::move(fallbackValue))
        {
        }

        ~Pending()
        {
            if (! answered.isSettled())
                absorbOrFail(std::make_exception_ptr(async::AbandonedError(
                    "method call \"" + call.method + "\" on \"" + EngineChannel::methodChannelName + "\"")));
        }

        Pending(const Pending&) = delete;
        Pending& operator=(const Pending&) = delete;

        async::Task<R> task() const { return answered.task(); }
        const std::string& method() const noexcept { return call.method; }

        void settle(const embedding::MethodReply& reply)
        {
            try
            {
                answered.complete(convert(EngineChannel::successValue(reply, call.method)));
            }
            catch (...)
            {
                absorbOrFail(std::current_exception());
            }
        }

    private:
        void absorbOrFail(const std::exception_ptr& failure) noexcept
        {
            try
            {
                absorbOrRethrow(call.policy, call.nameForLog(), failure);
                answered.complete(std::move(fallback));
            }
            catch (...)
            {
                answered.fail(std::current_exception());
            }
        }

        EngineCall call;
        Convert convert;
        R fallback;
        async::Completer<R> answered;
    };

    auto arguments = call.takeWireArguments();
    auto pending = std::make_shared<Pending>(std::move(call), std::move(convert), std::move(fallback));
    auto task = pending->task();
    const std::string method = pending->method();
    EngineChannel::send(method, std::move(arguments), [pending = std::move(pending)](embedding::MethodReply reply) { pending->settle(reply); });
    return task;
}

// The same, settling a turn after the reply as every other operation always
// has: only the live frames' calls are known not to depend on that turn.
template <typename R, typename Convert>
async::Task<R> callEngine(EngineCall call, Convert convert, R fallback)
{
    co_return co_await callEngineFromReply(std::move(call), std::move(convert), std::move(fallback));
}

// For operations whose reply is ignored: completing is their default.
async::Task<> callEngine(EngineCall call);

} // namespace tramelo
