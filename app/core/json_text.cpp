#include "app/core/json_text.h"

#include "app/core/text_units.h"
#include "embedding/common/number_text.h"

#include <cmath>
#include <stdexcept>

namespace tramelo
{

namespace
{

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
    {
        out.push_back(static_cast<char>(c));
    }
    else if (c < 0x800)
    {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else if (c < 0x10000)
    {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    else
    {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

void writeString(std::string& out, const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t at = 0; at < text.size();)
    {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80)
        {
            const auto point = decodeUtf8At(text, at);
            if (point.valid)
                out.append(text, at, point.byteLength);
            else
                appendUtf8(out, 0xFFFD);
            at += point.byteLength;
            continue;
        }
        switch (c)
        {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20)
                {
                    out += "\\u00";
                    out.push_back(hex[c >> 4]);
                    out.push_back(hex[c & 0x0F]);
                }
                else
                {
                    out.push_back(static_cast<char>(c));
                }
        }
        ++at;
    }
    out.push_back('"');
}

void writeValue(std::string& out, const Json& value)
{
    switch (value.type())
    {
        case Json::value_t::null: out += "null"; return;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
        case Json::value_t::number_integer: out += integerText(value.get<std::int64_t>()); return;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
        case Json::value_t::number_float:
        {
            const auto real = value.get<double>();
            if (! std::isfinite(real))
                throw std::invalid_argument("JSON has no form for NaN or infinity");
            out += realText(real);
            return;
        }
        case Json::value_t::string: writeString(out, value.get_ref<const std::string&>()); return;
        case Json::value_t::array:
        {
            out.push_back('[');
            bool first = true;
            for (const auto& element : value)
            {
                if (! first)
                    out.push_back(',');
                first = false;
                writeValue(out, element);
            }
            out.push_back(']');
            return;
        }
        case Json::value_t::object:
        {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, element] : value.items())
            {
                if (! first)
                    out.push_back(',');
                first = false;
                writeString(out, key);
                out.push_back(':');
                writeValue(out, element);
            }
            out.push_back('}');
            return;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded:
            throw std::invalid_argument("JSON value has no text form");
    }
}

struct NestingTooDeep {};

} // namespace

std::string writeJsonText(const Json& value)
{
    std::string out;
    writeValue(out, value);
    return out;
}

JsonResult<Json> parseJsonText(std::string_view text, std::size_t maxDepth)
{
    // The callback sees the depth of every opened container before its
    // contents are read, so a deep text stops early at a fixed cost.
    const Json::parser_callback_t limitDepth = [maxDepth](int depth, Json::parse_event_t event, Json&) {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start)
            && static_cast<std::size_t>(depth) >= maxDepth)
            throw NestingTooDeep {};
        return true;
    };

    try
    {
        return JsonResult<Json>::success(Json::parse(text.begin(), text.end(), limitDepth));
    }
    catch (const NestingTooDeep&)
    {
        return JsonResult<Json>::failure("JSON nesting is deeper than " + std::to_string(maxDepth) + " levels");
    }
    catch (const Json::exception& e)
    {
        return JsonResult<Json>::failure(std::string("Malformed JSON: ") + e.what());
    }
}

} // namespace tramelo
