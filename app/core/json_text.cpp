#include "app/core/json_text.h"

#include "app/core/text_units.h"
#include "embedding/common/number_text.h"

#include <cmath>
#include <stdexcept>
#include <vector>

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

// Builds the value from the parser's events, as the library's own reader
// does, and stops at the first container past the depth limit. A parser
// callback would do the same, but with one the library rescans the whole
// enclosing array each time an object inside it closes, which makes a long
// list of objects quadratic.
class BoundedValueBuilder
{
public:
    BoundedValueBuilder(Json& root, std::size_t maxDepth) : root(root), maxDepth(maxDepth) {}

    bool null() { return put(nullptr); }
    bool boolean(bool value) { return put(value); }
    bool number_integer(Json::number_integer_t value) { return put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return put(value); }
    bool string(Json::string_t& value) { return put(std::move(value)); }
    bool binary(Json::binary_t& value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) { return open(Json::value_t::object); }
    bool start_array(std::size_t) { return open(Json::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name)
    {
        // A repeated key keeps its first place and takes the last value.
        member = &(*containers.back())[std::move(name)];
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error)
    {
        failure = std::string("Malformed JSON: ") + error.what();
        return false;
    }

    const std::string& error() const { return failure; }

private:
    Json* place(Json&& value)
    {
        if (containers.empty())
        {
            root = std::move(value);
            return &root;
        }
        auto& parent = *containers.back();
        if (parent.is_array())
        {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member = std::move(value);
        return member;
    }

    bool put(Json&& value)
    {
        place(std::move(value));
        return true;
    }

    bool open(Json::value_t type)
    {
        if (containers.size() >= maxDepth)
        {
            failure = "JSON nesting is deeper than " + std::to_string(maxDepth) + " levels";
            return false;
        }
        containers.push_back(place(Json(type)));
        return true;
    }

    bool close()
    {
        containers.pop_back();
        return true;
    }

    Json& root;
    const std::size_t maxDepth;
    // Each open container is the last element of its parent, so these
    // pointers stay valid until it closes.
    std::vector<Json*> containers;
    Json* member = nullptr;
    std::string failure;
};

} // namespace

std::string writeJsonText(const Json& value)
{
    std::string out;
    writeValue(out, value);
    return out;
}

JsonResult<Json> parseJsonText(std::string_view text, std::size_t maxDepth)
{
    Json value;
    BoundedValueBuilder builder(value, maxDepth);
    try
    {
        if (Json::sax_parse(text.begin(), text.end(), &builder))
            return JsonResult<Json>::success(std::move(value));
    }
    catch (const std::exception& e)
    {
        return JsonResult<Json>::failure(std::string("Malformed JSON: ") + e.what());
    }
    return JsonResult<Json>::failure(builder.error().empty() ? std::string("Malformed JSON") : builder.error());
}

} // namespace tramelo
