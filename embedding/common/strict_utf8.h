#pragma once

// Header-only: the local backend, which links none of the shared libraries,
// checks request text with it too.

#include <cstddef>
#include <string>
#include <string_view>

namespace tramelo
{

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short. JUCE's text classes assume
// this; a malformed lead byte makes them read past the end of the bytes.
inline bool isStrictUtf8(std::string_view bytes) noexcept
{
    for (std::size_t at = 0; at < bytes.size();)
    {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80)
        {
            ++at;
            continue;
        }
        // The second byte's range carries the overlong, surrogate and
        // U+10FFFF limits; later bytes are any continuation byte.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
        {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        }
        else if (lead >= 0xF0 && lead <= 0xF4)
        {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        }
        else
            return false;
        if (bytes.size() - at < length)
            return false;
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        if (second < low || second > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

// Appends a code point (at most U+10FFFF, no surrogate) as UTF-8.
inline void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0x800)
    {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else if (c < 0x10000)
    {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    else
    {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace tramelo
