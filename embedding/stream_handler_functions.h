/*
 * Adapts two std::function objects to the StreamHandler interface: listen and cancel each forward
 * to the function stored at construction, so a stream needs no handler class of its own.
 */
#pragma once

#include "embedding/stream_handler.h"

#include <functional>

namespace tramelo::embedding
{

// A stream handler made of two functions; an empty one answers no error.
class StreamHandlerFunctions : public StreamHandler
{
public:
    using ListenFunction = std::function<std::optional<StreamHandlerError>(const EncodableValue& arguments, std::unique_ptr<EventSink> events)>;
    using CancelFunction = std::function<std::optional<StreamHandlerError>(const EncodableValue& arguments)>;

    StreamHandlerFunctions(ListenFunction onListenFunction, CancelFunction onCancelFunction)
        : listenFunction(std::move(onListenFunction)), cancelFunction(std::move(onCancelFunction))
    {
    }

    std::optional<StreamHandlerError> listen(const EncodableValue& arguments, std::unique_ptr<EventSink> events) override
    {
        // The function receives ownership of the sink and must keep it to send events later;
        // without a function the sink is destroyed as the call ends.
        return listenFunction ? listenFunction(arguments, std::move(events)) : std::nullopt;
    }

    std::optional<StreamHandlerError> cancel(const EncodableValue& arguments) override
    {
        return cancelFunction ? cancelFunction(arguments) : std::nullopt;
    }

private:
    ListenFunction listenFunction;
    CancelFunction cancelFunction;
};

} // namespace tramelo::embedding
