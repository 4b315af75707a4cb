#include "app/screens/audio_editor/persisted_undo_values.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/project_json_text.h"

#include <algorithm>
#include <cctype>

namespace tramelo
{

std::string commandText(const Json& command, std::string_view key)
{
    const auto* value = presentField(command, key);
    return value == nullptr ? std::string() : jsonValueText(*value);
}

std::string commandDescription(const Json& command, const std::string& fallbackDescription)
{
    const auto* value = presentField(command, "description");
    return value == nullptr ? fallbackDescription : jsonValueText(*value);
}

std::optional<bool> commandBool(const Json& command, std::string_view key)
{
    const auto* value = presentField(command, key);
    if (value != nullptr && value->is_boolean())
        return value->get<bool>();
    auto text = trimmed(value == nullptr ? std::string() : jsonValueText(*value));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (text == "true")
        return true;
    if (text == "false")
        return false;
    return std::nullopt;
}

} // namespace tramelo
