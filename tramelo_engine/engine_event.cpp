/*
 * Looks the event's name up by type, so a non-text entry gives an empty string.
 */
#include "tramelo_engine/engine_event.h"

#include "tramelo_engine/reply_values.h"

namespace tramelo
{

std::string EngineEvent::name() const
{
    const auto* text = reply::entry(values, "event").getIf<std::string>();
    return text != nullptr ? *text : std::string();
}

} // namespace tramelo
