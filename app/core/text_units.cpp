#include "app/core/text_units.h"

#include "app/core/regex_pattern.h"

#include "embedding/common/strict_utf8.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <locale.h>
#include <optional>
#include <wctype.h>

namespace tramelo
{

bool isWhiteSpace(char32_t c) noexcept
{
    return (c >= 9 && c <= 13) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F
        || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

Utf8Point decodeUtf8At(std::string_view text, std::size_t at) noexcept
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80)
        return { lead, 1, true };

    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; minimum = 0x10000; }
    else return {};

    if (at + length > text.size())
        return {};
    for (std::size_t i = 1; i < length; ++i)
    {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80)
            return {};
        value = (value << 6) | (next & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return {};
    return { value, length, true };
}

std::size_t utf16Length(std::string_view text) noexcept
{
    std::size_t units = 0;
    for (std::size_t at = 0; at < text.size();)
    {
        const auto point = decodeUtf8At(text, at);
        units += point.codePoint > 0xFFFF ? 2 : 1;
        at += point.byteLength;
    }
    return units;
}

namespace
{
// A pattern that always compiles on the PCRE2 the build requires; none, and
// cuts at code points, on one that lacks the property.
const RegexPattern* characterPattern(const char* pattern) noexcept
{
    try
    {
        return new RegexPattern(pattern);
    }
    catch (...)
    {
        return nullptr;
    }
}

// The end of the character starting at `at`. PCRE2 10.42's \X runs emoji
// that follow each other into one cluster; only U+200D joins a pictograph to
// what comes before it.
std::optional<std::size_t> characterEnd(std::string_view run, std::size_t at) noexcept
{
    static const std::unique_ptr<const RegexPattern> cluster(characterPattern("\\X"));
    static const std::unique_ptr<const RegexPattern> pictograph(characterPattern("\\p{Extended_Pictographic}"));
    if (cluster == nullptr || pictograph == nullptr)
        return std::nullopt;
    const auto end = cluster->matchEndAt(run, at);
    if (! end.has_value() || *end <= at)
        return std::nullopt;
    auto previous = decodeUtf8At(run, at);
    for (auto inside = at + previous.byteLength; inside < *end;)
    {
        const auto point = decodeUtf8At(run, inside);
        if (previous.codePoint != 0x200D && pictograph->matchEndAt(run, inside).has_value())
            return inside;
        previous = point;
        inside += point.byteLength;
    }
    return end;
}

// Where the character (grapheme cluster) holding byte `cut` of a run of valid
// UTF-8 starts: the run is read one character at a time, as PCRE2 knows the
// clusters' rules (marks, conjoining jamo, flag pairs, emoji sequences), from
// the last point before the cut where every reading breaks (between two ASCII
// code points other than CR LF), else from the run's start: a long name is not
// read from its start at every cut. Without a matcher the cut stays where it
// is, at a code point.
std::size_t characterStart(std::string_view run, std::size_t cut) noexcept
{
    std::size_t start = 0;
    for (auto p = std::min(cut, run.size() - 1); p > 0 && p < run.size(); --p)
    {
        const auto left = static_cast<unsigned char>(run[p - 1]), right = static_cast<unsigned char>(run[p]);
        if (left < 0x80 && right < 0x80 && ! (left == '\r' && right == '\n'))
        {
            start = p;
            break;
        }
    }
    while (start < cut)
    {
        const auto end = characterEnd(run, start);
        if (! end.has_value())
            return cut;
        if (*end > cut)
            return start;
        start = *end;
    }
    return start;
}
} // namespace

std::string_view wholeCharactersPrefix(std::string_view text, std::size_t maxBytes) noexcept
{
    std::size_t at = 0;
    // A malformed byte is a character of its own, so only the valid run
    // around the cut can hold the rest of a character it splits.
    std::size_t runStart = 0;
    while (at < text.size())
    {
        const auto point = decodeUtf8At(text, at);
        if (at + point.byteLength > maxBytes)
            break;
        at += point.byteLength;
        if (! point.valid)
            runStart = at;
    }
    if (at == text.size() || at == runStart || ! decodeUtf8At(text, at).valid)
        return text.substr(0, at);
    std::size_t runEnd = at;
    while (runEnd < text.size())
    {
        const auto point = decodeUtf8At(text, runEnd);
        if (! point.valid)
            break;
        runEnd += point.byteLength;
    }
    return text.substr(0, runStart + characterStart(text.substr(runStart, runEnd - runStart), at - runStart));
}

std::string_view utf16Prefix(std::string_view text, std::size_t maxUnits) noexcept
{
    std::size_t units = 0;
    std::size_t at = 0;
    while (at < text.size())
    {
        const auto point = decodeUtf8At(text, at);
        const std::size_t width = point.codePoint > 0xFFFF ? 2 : 1;
        if (units + width > maxUnits)
            break;
        units += width;
        at += point.byteLength;
    }
    return wholeCharactersPrefix(text, at);
}

std::string_view trimmedView(std::string_view text) noexcept
{
    std::size_t begin = 0;
    while (begin < text.size())
    {
        const auto point = decodeUtf8At(text, begin);
        if (! isWhiteSpace(point.codePoint))
            break;
        begin += point.byteLength;
    }

    std::size_t end = text.size();
    while (end > begin)
    {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const auto point = decodeUtf8At(text, start);
        if (start + point.byteLength != end || ! isWhiteSpace(point.codePoint))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string trimmed(std::string_view text)
{
    return std::string(trimmedView(text));
}

bool isBlank(std::string_view text) noexcept
{
    return trimmedView(text).empty();
}

int compareUtf16(std::string_view a, std::string_view b) noexcept
{
    // UTF-16 puts supplementary code points (surrogates D800..DFFF) below
    // U+E000..U+FFFF, unlike code point order; compare unit by unit.
    const auto unitAt = [](char32_t point, int half) -> char32_t {
        if (point <= 0xFFFF)
            return point;
        const char32_t v = point - 0x10000;
        return half == 0 ? 0xD800 + (v >> 10) : 0xDC00 + (v & 0x3FF);
    };
    std::size_t i = 0, j = 0;
    int halfA = 0, halfB = 0;
    while (i < a.size() && j < b.size())
    {
        const auto pa = decodeUtf8At(a, i);
        const auto pb = decodeUtf8At(b, j);
        const auto ua = unitAt(pa.codePoint, halfA);
        const auto ub = unitAt(pb.codePoint, halfB);
        if (ua != ub)
            return ua < ub ? -1 : 1;
        if (pa.codePoint > 0xFFFF && halfA == 0) halfA = 1; else { halfA = 0; i += pa.byteLength; }
        if (pb.codePoint > 0xFFFF && halfB == 0) halfB = 1; else { halfB = 0; j += pb.byteLength; }
    }
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

namespace
{
// The C library's case tables, JUCE's included, know ASCII alone until a
// locale is set, and the program never sets one: lower case comes from a
// UTF-8 locale of its own, whatever the process locale is.
locale_t unicodeCaseLocale() noexcept
{
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return locale;
}

// Each code point beyond ASCII through fold; ASCII lower-cased; malformed
// bytes, and every code point where the case locale is missing, unchanged.
template <typename Fold>
std::string caseMapped(std::string_view text, Fold fold)
{
    const auto locale = unicodeCaseLocale();
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        const auto point = decodeUtf8At(text, at);
        if (! point.valid)
            result.append(text.substr(at, point.byteLength));   // malformed bytes pass unchanged
        else if (point.codePoint < 0x80)
            result += lowerAsciiChar(static_cast<char>(point.codePoint));
        else if (locale == static_cast<locale_t>(nullptr))
            result.append(text.substr(at, point.byteLength));
        else
            appendUtf8(result, static_cast<char32_t>(fold(static_cast<wint_t>(point.codePoint), locale)));
        at += point.byteLength;
    }
    return result;
}
} // namespace

std::string lowerCased(std::string_view text)
{
    return caseMapped(text, [](wint_t c, locale_t locale) { return ::towlower_l(c, locale); });
}

std::string fileNameFolded(std::string_view text)
{
    return caseMapped(text, [](wint_t c, locale_t locale) { return ::towlower_l(::towupper_l(c, locale), locale); });
}

std::string lowerTrimmed(std::string_view text)
{
    return lowerCased(trimmedView(text));
}

std::string withMalformedUtf8Replaced(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();)
    {
        const auto point = decodeUtf8At(text, at);
        if (point.valid)
            result.append(text.substr(at, point.byteLength));
        else
            result.append("\xEF\xBF\xBD");
        at += point.byteLength;
    }
    return result;
}


void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    if (from.empty())
        return;
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

int hexDigitValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<std::string> percentDecodedUtf8(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const auto high = hexDigitValue(text[i + 1]), low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    if (! isStrictUtf8(out))
        return std::nullopt;
    return out;
}

std::string percentEncodedUriComponent(std::string_view text)
{
    return percentEncoded(text, "-_.!~*'()");
}

std::string percentEncoded(std::string_view text, std::string_view kept)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
    {
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alphanumeric || kept.find(c) != std::string_view::npos)
        {
            out += c;
            continue;
        }
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 0x0F];
    }
    return out;
}

} // namespace tramelo
