#pragma once

#include "embedding/async/async_error.h"
#include "embedding/async/completer.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/task.h"
#include "embedding/channel_decoding.h"
#include "embedding/common/required_services.h"
#include "embedding/standard_method_codec.h"
#include "tramelo_engine/engine_channel.h"
#include "tramelo_engine/error_policy.h"
#include "tramelo_engine/reply_values.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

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

namespace detail
{
// One call in flight: converts its reply, absorbs a failure the policy
// absorbs into the fallback, and hands the outcome over once, in the turn the
// reply arrives in; a reply the link drops is an abandoned call.
template <typename R, typename Convert>
class PendingEngineCall
{
public:
    using Answer = std::function<void(async::Outcome<R>)>;

    PendingEngineCall(std::shared_ptr<const EngineCall> callToAnswer, Convert conversion, R fallbackValue, Answer onOutcome)
        : call(std::move(callToAnswer)), convert(std::move(conversion)), fallback(std::move(fallbackValue)), answer(std::move(onOutcome))
    {
        // A call nobody answers would drop its reply, or its failure, unseen.
        requireServices("An engine call", { { static_cast<bool>(answer), "its answer" } });
    }

    ~PendingEngineCall()
    {
        if (answer)
            absorbOrFail(std::make_exception_ptr(async::AbandonedError(
                "method call \"" + call->method + "\" on \"" + EngineChannel::methodChannelName + "\"")));
    }

    PendingEngineCall(const PendingEngineCall&) = delete;
    PendingEngineCall& operator=(const PendingEngineCall&) = delete;

    // The reply's bytes: read straight into the result where `direct` reads
    // them, else decoded as any reply is.
    void settleBytes(std::span<const uint8_t> bytes, std::optional<R> (*direct)(std::span<const uint8_t>))
    {
        if (auto value = direct(bytes))
        {
            deliver(async::Outcome<R>::success(std::move(*value)));
            return;
        }
        settle(embedding::decodeReplyOrError(embedding::StandardMethodCodec::getInstance(), bytes));
    }

    void settle(const embedding::MethodReply& reply)
    {
        std::optional<R> value;
        try
        {
            value.emplace(convert(EngineChannel::successValue(reply, call->method)));
        }
        catch (...)
        {
            absorbOrFail(std::current_exception());
            return;
        }
        deliver(async::Outcome<R>::success(std::move(*value)));
    }

private:
    void absorbOrFail(const std::exception_ptr& failure) noexcept
    {
        try
        {
            absorbOrRethrow(call->policy, call->nameForLog(), failure);
            deliver(async::Outcome<R>::success(std::move(fallback)));
        }
        catch (...)
        {
            deliver(async::Outcome<R>::failure(std::current_exception()));
        }
    }

    void deliver(async::Outcome<R> outcome) noexcept
    {
        if (auto onOutcome = std::exchange(answer, nullptr))
            async::runGuarded("engine call answer", [&] { onOutcome(std::move(outcome)); });
    }

    std::shared_ptr<const EngineCall> call;
    Convert convert;
    R fallback;
    Answer answer;
};

template <typename R, typename Convert>
std::shared_ptr<PendingEngineCall<R, Convert>> pendingCall(std::shared_ptr<const EngineCall> call, Convert convert, R fallback,
                                                           std::function<void(async::Outcome<R>)> onOutcome)
{
    return std::make_shared<PendingEngineCall<R, Convert>>(std::move(call), std::move(convert), std::move(fallback), std::move(onOutcome));
}
} // namespace detail

// Sends the call, converts its reply, and answers a failure the policy
// absorbs with the fallback. The conversion's own failures (a reply of the
// wrong type) count as "other errors", and a reply the link drops is an
// abandoned call. No coroutine stands between the channel and the caller: the
// reply is converted in the turn it arrives in, and the task settles there.
template <typename R, typename Convert>
async::Task<R> callEngineFromReply(EngineCall call, Convert convert, R fallback)
{
    const async::Completer<R> answered;
    auto arguments = call.takeWireArguments();
    auto shared = std::make_shared<const EngineCall>(std::move(call));
    const std::string& method = shared->method;
    auto pending = detail::pendingCall<R>(shared, std::move(convert), std::move(fallback),
                                          [answered](async::Outcome<R> outcome) { answered.settle(std::move(outcome)); });
    EngineChannel::send(method, std::move(arguments), [pending = std::move(pending)](embedding::MethodReply reply) { pending->settle(reply); });
    return answered.task();
}

// One operation's call sent over and over with integer arguments, as the live
// visuals' frame reads are, up to 62.5 times a second: encoded once and its
// bytes sent again while the arguments stay the same, each reply converted
// and handed over in the turn it arrives in, with no task or turn between.
// Message thread only.
template <typename R>
class RepeatedEngineCall
{
public:
    using Convert = R (*)(const embedding::EncodableValue&);
    // Reads a success reply's bytes straight into the result, or answers nothing.
    using Direct = std::optional<R> (*)(std::span<const uint8_t>);
    using Answer = std::function<void(async::Outcome<R>)>;

    RepeatedEngineCall(std::string method, ErrorPolicy policy, std::vector<std::string> argumentNames, Convert conversion,
                       R fallbackValue, Direct directRead)
        : call(std::make_shared<const EngineCall>(EngineCall { std::move(method), policy, {} })), names(std::move(argumentNames)),
          convert(conversion), direct(directRead), fallback(std::move(fallbackValue))
    {
        requireServices("A repeated engine call", { { convert != nullptr, "its conversion" }, { direct != nullptr, "its direct read" } });
    }

    // The values in the order of the names.
    void send(std::initializer_list<int64_t> values, Answer onOutcome)
    {
        if (encoded.empty() || ! std::equal(values.begin(), values.end(), sentValues.begin(), sentValues.end()))
        {
            embedding::EncodableMap arguments;
            auto value = values.begin();
            for (size_t i = 0; i < names.size() && value != values.end(); ++i, ++value)
                arguments[embedding::EncodableValue(names[i])] = reply::wireInteger(*value);
            encoded = EngineChannel::encodeCall(call->method, embedding::EncodableValue(std::move(arguments)));
            sentValues.assign(values.begin(), values.end());
        }
        auto pending = detail::pendingCall<R>(call, convert, fallback, std::move(onOutcome));
        EngineChannel::sendEncoded(encoded, [pending = std::move(pending), read = direct](std::vector<uint8_t> bytes) {
            pending->settleBytes(bytes, read);
        });
    }

private:
    std::shared_ptr<const EngineCall> call;
    std::vector<std::string> names;
    Convert convert;
    Direct direct;
    R fallback;
    std::vector<int64_t> sentValues;
    std::vector<uint8_t> encoded;
};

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
