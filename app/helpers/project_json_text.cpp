#include "app/helpers/project_json_text.h"

#include "app/helpers/project_library_errors.h"

namespace tramelo
{

Json decodeJsonText(std::string_view text)
{
    const Json::parser_callback_t limitDepth = [](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && depth >= maxJsonNestingDepth)
            throw ProjectFormatError("JSON nesting is too deep");
        return true;
    };
    try
    {
        return Json::parse(text.begin(), text.end(), limitDepth);
    }
    catch (const Json::exception& error)
    {
        throw ProjectFormatError(std::string("Invalid JSON: ") + error.what());
    }
}

Json decodeJsonObject(std::string_view text)
{
    auto value = decodeJsonText(text);
    if (! value.is_object())
        throw ProjectTypeError("Expected a JSON object");
    return value;
}

std::string encodeJsonText(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string jsonValueText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return {};
    return encodeJsonText(value);
}

std::string jsonTextAt(const Json& object, const char* key, const char* fallbackKey)
{
    if (! object.is_object())
        return {};
    if (auto it = object.find(key); it != object.end())
        return jsonValueText(*it);
    if (fallbackKey != nullptr)
        if (auto it = object.find(fallbackKey); it != object.end())
            return jsonValueText(*it);
    return {};
}

std::string trimmed(std::string_view text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return std::string(text.substr(start, end - start));
}

} // namespace tramelo
