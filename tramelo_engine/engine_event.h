#pragma once

#include "embedding/encodable_value.h"

#include <optional>
#include <string>

namespace tramelo
{

// One element of the engine's event stream: a string-keyed map whose "event"
// names it, or an error (an event that was not such a map, or an error event).
struct EngineEvent
{
    embedding::EncodableMap values;
    std::optional<std::string> error;

    bool isError() const noexcept { return error.has_value(); }
    // The "event" entry when it is a text, else empty.
    std::string name() const;
};

} // namespace tramelo
