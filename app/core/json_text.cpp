#include "app/core/json_text.h"

#include "app/core/text_units.h"
#include "embedding/common/number_text.h"
#include "embedding/common/strict_utf8.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <vector>

namespace tramelo
{

namespace
{

void writeString(std::string& out, const std::string& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (std::size_t at = 0; at < text.size();)
    {
        // Plain characters go in runs: most text needs no escape.
        auto plain = at;
        while (plain < text.size())
        {
            const auto c = static_cast<unsigned char>(text[plain]);
            if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\')
                break;
            ++plain;
        }
        out.append(text, at, plain - at);
        at = plain;
        if (at == text.size())
            break;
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
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0x0F]);
        }
        ++at;
    }
    out.push_back('"');
}

// The text so far goes to the consumer in pieces of about this size, so a
// large document is never held as one text too.
constexpr std::size_t jsonTextPieceSize = 1 << 16;

struct JsonTextOutput
{
    std::string text;
    const std::function<void(std::string_view)>* consume = nullptr;

    void passOnFullPiece()
    {
        if (consume != nullptr && text.size() >= jsonTextPieceSize)
        {
            (*consume)(text);
            text.clear();
        }
    }
};

void writeValue(JsonTextOutput& output, const Json& value)
{
    auto& out = output.text;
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
                writeValue(output, element);
                output.passOnFullPiece();
            }
            out.push_back(']');
            return;
        }
        case Json::value_t::object:
        {
            out.push_back('{');
            bool first = true;
            for (const auto& [key, element] : value.get_ref<const Json::object_t&>())
            {
                if (! first)
                    out.push_back(',');
                first = false;
                writeString(out, key);
                out.push_back(':');
                writeValue(output, element);
                output.passOnFullPiece();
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
// list of objects quadratic. An object's members are gathered in a list of
// its depth, reused from one object to the next, and the object is made at
// its close with room for exactly those: grown key by key, every object of
// a large document was moved (its keys copied) several times while read.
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

    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Json::string_t& name)
    {
        frames[depth - 1].key = std::move(name);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const Json::exception& error)
    {
        failure = std::string("Malformed JSON: ") + error.what();
        return false;
    }

    const std::string& error() const { return failure; }

private:
    struct Frame
    {
        bool isObject = false;
        Json array;
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    bool put(Json&& value)
    {
        if (depth == 0)
        {
            root = std::move(value);
            return true;
        }
        auto& frame = frames[depth - 1];
        if (frame.isObject)
            frame.members.emplace_back(std::move(frame.key), std::move(value));
        else
            frame.array.get_ref<Json::array_t&>().push_back(std::move(value));
        return true;
    }

    bool open(bool isObject)
    {
        if (depth >= maxDepth)
        {
            failure = "JSON nesting is deeper than " + std::to_string(maxDepth) + " levels";
            return false;
        }
        if (frames.size() == depth)
            frames.emplace_back();
        auto& frame = frames[depth++];
        frame.isObject = isObject;
        if (! isObject)
            frame.array = Json::array();
        return true;
    }

    bool close()
    {
        auto& frame = frames[--depth];
        if (! frame.isObject)
            return put(std::move(frame.array));
        Json object(Json::value_t::object);
        auto& map = object.get_ref<Json::object_t&>();
        map.reserve(frame.members.size());
        for (auto& [name, value] : frame.members)
            // A repeated key keeps its first place and takes the last value.
            if (const auto [at, added] = map.emplace(std::move(name), std::move(value)); ! added)
                at->second = std::move(value);
        frame.members.clear();
        return put(std::move(object));
    }

    Json& root;
    const std::size_t maxDepth;
    // The open containers, outermost first; frames past the depth are kept
    // for the lists they hold.
    std::vector<Frame> frames;
    std::size_t depth = 0;
    std::string failure;
};

// Reads plain well-formed JSON into the builder's events several times
// faster than the library's reader, which keeps every byte of each token for
// its messages. It gives up, false, at anything it does not take exactly as
// the library does (any malformed text, an integer beyond 64 bits, a
// surrogate escape that is not a pair) and at the builder's first refusal:
// the library's reader then reads the text again, so every value and every
// failure message is the library's.
template <class Events>
class PlainJsonReader
{
public:
    PlainJsonReader(std::string_view text, Events& events) : at(text.data()), end(text.data() + text.size()), events(events) {}

    bool read()
    {
        // Open containers, innermost last: true for an object.
        std::vector<bool> open;
        skipSpace();
        for (;;)
        {
            if (at == end)
                return false;
            const char c = *at;
            if (c == '{' || c == '[')
            {
                ++at;
                const bool object = c == '{';
                if (! (object ? events.start_object(static_cast<std::size_t>(-1)) : events.start_array(static_cast<std::size_t>(-1))))
                    return false;
                skipSpace();
                if (at != end && *at == (object ? '}' : ']'))
                {
                    ++at;
                    if (! (object ? events.end_object() : events.end_array()))
                        return false;
                }
                else
                {
                    open.push_back(object);
                    if (object && ! readKey())
                        return false;
                    continue;
                }
            }
            else if (! readScalar())
            {
                return false;
            }
            // After a value: the next member, the end of containers, or the end of the text.
            for (;;)
            {
                skipSpace();
                if (open.empty())
                    return at == end;
                if (at == end)
                    return false;
                const bool object = open.back();
                if (*at == ',')
                {
                    ++at;
                    skipSpace();
                    if (object && ! readKey())
                        return false;
                    break;
                }
                if (*at != (object ? '}' : ']'))
                    return false;
                ++at;
                open.pop_back();
                if (! (object ? events.end_object() : events.end_array()))
                    return false;
            }
        }
    }

private:
    void skipSpace()
    {
        while (at != end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    }

    bool readKey()
    {
        skipSpace();
        if (at == end || *at != '"' || ! readString(text))
            return false;
        skipSpace();
        if (at == end || *at != ':')
            return false;
        ++at;
        skipSpace();
        return events.key(text);
    }

    bool readScalar()
    {
        switch (*at)
        {
            case '"': return readString(text) && events.string(text);
            case 't': return literal("true") && events.boolean(true);
            case 'f': return literal("false") && events.boolean(false);
            case 'n': return literal("null") && events.null();
            default: return readNumber();
        }
    }

    bool literal(std::string_view word)
    {
        if (static_cast<std::size_t>(end - at) < word.size() || std::string_view(at, word.size()) != word)
            return false;
        at += word.size();
        return true;
    }

    bool readHex4(char32_t& value)
    {
        if (end - at < 4)
            return false;
        value = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = hexDigitValue(*at++);
            if (digit < 0)
                return false;
            value = (value << 4) | static_cast<char32_t>(digit);
        }
        return true;
    }

    // at is on the opening quote.
    bool readString(std::string& out)
    {
        out.clear();
        ++at;
        for (;;)
        {
            const char* plain = at;
            while (plain != end)
            {
                const auto c = static_cast<unsigned char>(*plain);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80)
                    break;
                ++plain;
            }
            out.append(at, plain);
            at = plain;
            if (at == end)
                return false;
            const auto c = static_cast<unsigned char>(*at);
            if (c == '"')
            {
                ++at;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80)
            {
                const auto point = decodeUtf8At(std::string_view(at, static_cast<std::size_t>(end - at)), 0);
                if (! point.valid)
                    return false;
                out.append(at, point.byteLength);
                at += point.byteLength;
                continue;
            }
            ++at; // the backslash
            if (at == end)
                return false;
            switch (*at++)
            {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u':
                {
                    char32_t point = 0;
                    if (! readHex4(point))
                        return false;
                    if (point >= 0xDC00 && point <= 0xDFFF)
                        return false;
                    if (point >= 0xD800 && point <= 0xDBFF)
                    {
                        char32_t low = 0;
                        if (end - at < 2 || at[0] != '\\' || at[1] != 'u')
                            return false;
                        at += 2;
                        if (! readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                            return false;
                        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, point);
                    break;
                }
                default: return false;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?: integers without a sign
    // are unsigned, as the library makes them.
    bool readNumber()
    {
        const char* start = at;
        const bool negative = *at == '-';
        if (negative)
            ++at;
        if (at == end || ! isDigit(*at))
            return false;
        if (*at == '0')
            ++at;
        else
            while (at != end && isDigit(*at))
                ++at;
        bool real = false;
        if (at != end && *at == '.')
        {
            real = true;
            ++at;
            if (at == end || ! isDigit(*at))
                return false;
            while (at != end && isDigit(*at))
                ++at;
        }
        if (at != end && (*at == 'e' || *at == 'E'))
        {
            real = true;
            ++at;
            if (at != end && (*at == '+' || *at == '-'))
                ++at;
            if (at == end || ! isDigit(*at))
                return false;
            while (at != end && isDigit(*at))
                ++at;
        }
        if (! real)
        {
            if (negative)
            {
                std::int64_t value = 0;
                if (const auto [stop, error] = std::from_chars(start, at, value); error != std::errc::result_out_of_range)
                    return error == std::errc() && stop == at && events.number_integer(value);
            }
            else
            {
                std::uint64_t value = 0;
                if (const auto [stop, error] = std::from_chars(start, at, value); error != std::errc::result_out_of_range)
                    return error == std::errc() && stop == at && events.number_unsigned(value);
            }
            // Beyond 64 bits an integer is a real, as the library reads it.
        }
        double value = 0;
        const auto [stop, error] = std::from_chars(start, at, value);
        if (error == std::errc::result_out_of_range)
            value = outOfRangeReal(std::string_view(start, static_cast<std::size_t>(at - start)));
        else if (error != std::errc() || stop != at || ! std::isfinite(value))
            return false;
        text.assign(start, at);
        return events.number_float(value, text);
    }

    // A well-formed number too large for a double reads as the largest one of
    // its sign, and one too small as zero: a file holding such a number stays
    // readable, and what is read writes back and reads again unchanged (JSON
    // has no infinity).
    static double outOfRangeReal(std::string_view number)
    {
        const bool negative = number.front() == '-';
        if (negative)
            number.remove_prefix(1);
        const auto mark = number.find_first_of("eE");
        const auto mantissa = number.substr(0, mark);
        const auto point = mantissa.find('.');
        const auto whole = mantissa.substr(0, point);
        // The power of ten of the first significant digit, saturating: the
        // exponent's text may be longer than any integer.
        std::int64_t power = 0;
        if (whole != "0")
            power = static_cast<std::int64_t>(whole.size()) - 1;
        else if (const auto first = point == std::string_view::npos ? point : mantissa.find_first_not_of('0', point + 1);
                 first != std::string_view::npos)
            power = static_cast<std::int64_t>(point) - static_cast<std::int64_t>(first);
        else
            return negative ? -0.0 : 0.0;
        if (mark != std::string_view::npos)
        {
            auto exponent = number.substr(mark + 1);
            const bool below = ! exponent.empty() && exponent.front() == '-';
            if (! exponent.empty() && (exponent.front() == '-' || exponent.front() == '+'))
                exponent.remove_prefix(1);
            std::int64_t magnitude = 0;
            for (const char digit : exponent)
                magnitude = std::min<std::int64_t>(magnitude * 10 + (digit - '0'), 1'000'000'000);
            power += below ? -magnitude : magnitude;
        }
        const double value = power > 0 ? std::numeric_limits<double>::max() : 0.0;
        return negative ? -value : value;
    }

    const char* at;
    const char* const end;
    Events& events;
    std::string text;
};

} // namespace

std::string writeJsonText(const Json& value)
{
    JsonTextOutput output;
    writeValue(output, value);
    return std::move(output.text);
}

void writeJsonText(const Json& value, const std::function<void(std::string_view)>& consume)
{
    JsonTextOutput output;
    output.consume = &consume;
    output.text.reserve(jsonTextPieceSize * 2);
    writeValue(output, value);
    if (! output.text.empty())
        consume(output.text);
}

JsonResult<Json> parseJsonText(std::string_view text, std::size_t maxDepth)
{
    {
        Json value;
        BoundedValueBuilder builder(value, maxDepth);
        if (PlainJsonReader(text, builder).read())
            return JsonResult<Json>::success(std::move(value));
    }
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
