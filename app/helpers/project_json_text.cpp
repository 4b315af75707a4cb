/*
 * Puts exceptions on top of the JSON parser and turns values into plain text or into a copy with
 * sorted keys. decodeJsonObject adds a type check to decodeJsonText, and jsonTextAt picks a member
 * and passes it to jsonValueText. Nothing here keeps state.
 */
#include "app/helpers/project_json_text.h"

#include "app/core/json_fields.h"
#include "app/helpers/project_library_errors.h"

#include <algorithm>

namespace tramelo
{

Json decodeJsonText(std::string_view text)
{
    auto parsed = parseJsonText(text);
    if (! parsed)
        throw ProjectFormatError("Invalid JSON: " + parsed.error());
    return std::move(parsed).value();
}

Json decodeJsonObject(std::string_view text)
{
    auto value = decodeJsonText(text);
    if (! value.is_object())
        throw ProjectTypeError("Expected a JSON object");
    return value;
}

std::string encodeJsonText(const Json& value) { return writeJsonText(value); }

std::string jsonValueText(const Json& value) { return value.is_null() ? std::string() : textOfValue(value); }

std::string jsonTextAt(const Json& object, const char* key, const char* fallbackKey)
{
    // Looking up a key needs a map, so a list or a scalar gives empty text.
    if (! object.is_object())
        return {};
    // A null counts as absent, so the older spelling is still consulted.
    if (auto it = object.find(key); it != object.end() && ! it->is_null())
        return jsonValueText(*it);
    // A null under the fallback key needs no test of its own: jsonValueText turns it into empty
    // text.
    if (fallbackKey != nullptr)
        if (auto it = object.find(fallbackKey); it != object.end())
            return jsonValueText(*it);
    return {};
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
    // Collected first and inserted in sorted order: {"b":1,"a":[{"d":2,"c":3}]} becomes
    // {"a":[{"c":3,"d":2}],"b":1}.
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
