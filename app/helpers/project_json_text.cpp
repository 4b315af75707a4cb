#include "app/helpers/project_json_text.h"

#include "app/helpers/project_library_errors.h"

#include <algorithm>
#include <cctype>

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
    // A null counts as absent, so the older spelling is still consulted.
    if (auto it = object.find(key); it != object.end() && ! it->is_null())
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

std::string lowerAscii(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

Json jsonWithSortedKeys(const Json& value)
{
    if (value.is_array())
    {
        auto list = Json::array();
        for (const auto& element : value)
            list.push_back(jsonWithSortedKeys(element));
        return list;
    }
    if (! value.is_object())
        return value;
    std::vector<std::string> keys;
    for (auto it = value.begin(); it != value.end(); ++it)
        keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    auto map = Json::object();
    for (const auto& key : keys)
        map[key] = jsonWithSortedKeys(value.at(key));
    return map;
}

} // namespace tramelo
