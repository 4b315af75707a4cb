#pragma once

#include "embedding/encodable_value.h"

#include <optional>
#include <string>

namespace tramelo::embedding
{

// Where a stream handler sends its events. A sink goes quiet once the stream
// ends, is cancelled or is replaced by a newer listen.
class EventSink
{
public:
    EventSink() = default;
    virtual ~EventSink() = default;
    EventSink(const EventSink&) = delete;
    EventSink& operator=(const EventSink&) = delete;

    void success(const EncodableValue& event = {}) { onSuccess(event); }
    void error(const std::string& code, const std::optional<std::string>& message = {}, const EncodableValue& details = {})
    {
        onError(code, message, details);
    }
    void endOfStream() { onEndOfStream(); }

protected:
    virtual void onSuccess(const EncodableValue& event) = 0;
    virtual void onError(const std::string& code, const std::optional<std::string>& message, const EncodableValue& details) = 0;
    virtual void onEndOfStream() = 0;
};

} // namespace tramelo::embedding
