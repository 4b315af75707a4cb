#include "app/models/automation_target_id.h"

#include "app/core/text_units.h"

#include <charconv>
#include <optional>

namespace tramelo
{
namespace
{

// A component that does not decode is used as written.
std::string decodedComponent(std::string_view component)
{
    auto text = percentDecodedUtf8(component);
    return text.has_value() ? std::move(*text) : std::string(component);
}

// Owner and parameter after a prefix; none when the owner part is empty or
// there is no ":" at all.
std::optional<std::pair<std::string_view, std::string_view>> ownerAndParameter(std::string_view rest)
{
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    return std::pair { rest.substr(0, colon), rest.substr(colon + 1) };
}

ParsedAutomationTargetId ownedTarget(const char* scope, const char* kind, std::string_view owner, std::string_view parameter)
{
    ParsedAutomationTargetId parsed;
    parsed.scope = scope;
    parsed.kind = kind;
    parsed.ownerKey = decodedComponent(owner);
    parsed.paramId = decodedComponent(parameter);
    return parsed;
}

ParsedAutomationTargetId mixTarget(const char* scope, std::string_view parameter)
{
    ParsedAutomationTargetId parsed;
    parsed.scope = scope;
    parsed.kind = "mix";
    parsed.paramId = decodedComponent(parameter);
    parsed.mixParam = parsed.paramId;
    return parsed;
}

} // namespace

ParsedAutomationTargetId parseAutomationTargetId(std::string_view targetId)
{
    const auto id = trimmedView(targetId);
    if (id == "volume")
    {
        ParsedAutomationTargetId parsed;
        parsed.kind = "volume";
        parsed.isVolume = true;
        parsed.paramId = "volume";
        parsed.mixParam = "volume";
        return parsed;
    }
    if (id.starts_with("mix:"))
        return mixTarget("row", id.substr(4));
    if (id.starts_with("master:"))
        return mixTarget("master", id.substr(7));
    if (id.starts_with("masterfxid:"))
        if (const auto parts = ownerAndParameter(id.substr(11)))
            return ownedTarget("master", "effect", parts->first, parts->second);
    if (id.starts_with("instrument:"))
        if (const auto parts = ownerAndParameter(id.substr(11)))
            return ownedTarget("instrument", "instrument", parts->first, parts->second);
    if (id.starts_with("fxid:"))
        if (const auto parts = ownerAndParameter(id.substr(5)))
            return ownedTarget("row", "effect", parts->first, parts->second);

    ParsedAutomationTargetId parsed;
    // The older form: "fx", the index and the parameter, which may hold ":" itself.
    if (id.starts_with("fx:"))
        if (const auto second = id.find(':', 3); second != std::string_view::npos)
        {
            const auto index = id.substr(3, second - 3);
            std::int64_t value = -1;
            const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), value);
            parsed.effectIndex = error == std::errc() && end == index.data() + index.size() ? value : -1;
            parsed.paramId = std::string(id.substr(second + 1));
            return parsed;
        }
    parsed.paramId = std::string(id);
    return parsed;
}

std::string encodeAutomationIdComponent(std::string_view text)
{
    return percentEncodedUriComponent(trimmedView(text));
}

std::string rowMixAutomationTargetId(std::string_view parameter)
{
    return "mix:" + encodeAutomationIdComponent(parameter);
}

std::string masterMixAutomationTargetId(std::string_view parameter)
{
    return "master:" + encodeAutomationIdComponent(parameter);
}

} // namespace tramelo
