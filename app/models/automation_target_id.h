#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tramelo
{

// What an automation target id names. Ids are texts shared by the project
// file, the undo history, the engine sync and the assistant:
//   "volume"                               the row's volume lane
//   "mix:" param, "master:" param          row and master gain or pan
//   "fxid:" key ":" param                  a parameter of a row effect
//   "masterfxid:" key ":" param            a parameter of a master effect
//   "instrument:" clipId ":" param         a hosted instrument's parameter
//   "fx:" index ":" param                  the older form of a row effect
// Components are percent-encoded (the older form excepted); anything else
// is a row effect parameter without an effect.
struct ParsedAutomationTargetId
{
    std::string scope = "row";     // "row", "master" or "instrument"
    std::string kind = "effect";   // "volume", "mix", "effect" or "instrument"
    bool isVolume = false;
    std::int64_t effectIndex = -1;
    std::string ownerKey;          // effect key or clip id
    std::string paramId;
    std::string mixParam;

    bool operator==(const ParsedAutomationTargetId&) const = default;
};

ParsedAutomationTargetId parseAutomationTargetId(std::string_view targetId);

// A component of an id: trimmed, then percent-encoded as a URI component.
std::string encodeAutomationIdComponent(std::string_view text);

// The ids of a row's and of the master's gain or pan ("gain", "pan").
std::string rowMixAutomationTargetId(std::string_view parameter);
std::string masterMixAutomationTargetId(std::string_view parameter);

} // namespace tramelo
