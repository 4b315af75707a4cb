#pragma once

#include "app/core/json_text.h"

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace tramelo::test_fixtures
{

// Every value's pointer in a document, depth first: the places a fuzzer can reshape.
inline void collectPointers(const Json& value, const Json::json_pointer& at, std::vector<Json::json_pointer>& out)
{
    out.push_back(at);
    if (value.is_object())
        for (const auto& [key, child] : value.items())
            collectPointers(child, at / key, out);
    else if (value.is_array())
        for (std::size_t i = 0; i < value.size(); ++i)
            collectPointers(value[i], at / i, out);
}

// Damage a hostile file can carry: broken syntax, numbers JSON cannot hold,
// the non-standard NaN and Infinity words, lone surrogates, invalid UTF-8.
inline const char* const jsonTextFragments[] = {
    "[", "]", "{", "}", "\"", ",", ":", "null", "true", "-", "1e309", "-1e400", "0.5", "18446744073709551616",
    "-9223372036854775809", "NaN", "Infinity", "-Infinity", "\xff", "\xc3", "\xed\xa0\x80", "\\u0000", "\\ud800",
    "[[[[[[[[", "{\"a\":", "\"tracks\":", "\"rowIndex\":1e18", "\"undo\":", "\"id\":\"x\",\"id\":7,",
};

// A value to put in place of any one value: every JSON type, extreme and
// negative numbers, a very long text, nesting near the reader's limit.
inline Json replacementJsonValue(std::mt19937& random)
{
    switch (random() % 14)
    {
        case 0: return nullptr;
        case 1: return true;
        case 2: return -1;
        case 3: return 1e308;
        case 4: return "text";
        case 5: return Json::array();
        case 6: return Json::object();
        case 7: return Json::array({ 1, "x", nullptr });
        case 8: return std::numeric_limits<std::int64_t>::min();
        case 9: return std::numeric_limits<std::uint64_t>::max();
        case 10: return -0.5;
        case 11: return std::string(70000, 'w');
        case 12: return "\xef\xbf\xbd../../outside";
        default:
        {
            Json deep = Json::array();
            for (int i = 0; i < 100; ++i)
                deep = Json::array({ deep });
            return deep;
        }
    }
}

// Byte-level damage: changed bytes, inserted fragments, cut and repeated runs.
inline std::string mutateJsonText(std::string text, std::mt19937& random)
{
    for (unsigned edits = 1 + random() % 4; edits > 0 && ! text.empty(); --edits)
    {
        const auto at = random() % text.size();
        switch (random() % 5)
        {
            case 0: text[at] = static_cast<char>(random() % 256); break;
            case 1: text.insert(at, jsonTextFragments[random() % std::size(jsonTextFragments)]); break;
            case 2: text.erase(at, random() % 16); break;
            case 3: text.insert(at, text.substr(at, random() % 64)); break;
            default: text.resize(at); break;
        }
    }
    return text;
}

// One value of a well-formed document, the whole document included, replaced.
inline std::string mutateJsonValue(const std::string& text, std::mt19937& random)
{
    auto document = parseJsonText(text).value();
    std::vector<Json::json_pointer> pointers;
    collectPointers(document, Json::json_pointer(), pointers);
    const auto& target = pointers[random() % pointers.size()];
    if (target.empty())
        return writeJsonText(replacementJsonValue(random));
    document[target] = replacementJsonValue(random);
    return writeJsonText(document);
}

// Either kind of damage, half the time each.
inline std::string mutateJson(const std::string& text, std::mt19937& random)
{
    return random() % 2 == 0 ? mutateJsonText(text, random) : mutateJsonValue(text, random);
}

} // namespace tramelo::test_fixtures
