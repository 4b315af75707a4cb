#pragma once

#include "embedding/event_sink.h"
#include "embedding/stream_handler_error.h"

#include <memory>
#include <optional>

namespace tramelo::embedding
{

// The stream side of an event channel. No error means success; the channel
// turns the answer into the reply to the listener's listen or cancel call.
class StreamHandler
{
public:
    virtual ~StreamHandler() = default;

    virtual std::optional<StreamHandlerError> listen(const EncodableValue& arguments, std::unique_ptr<EventSink> events) = 0;
    virtual std::optional<StreamHandlerError> cancel(const EncodableValue& arguments) = 0;
};

} // namespace tramelo::embedding
