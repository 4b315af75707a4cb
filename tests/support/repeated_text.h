#pragma once

#include <string>
#include <string_view>

namespace tramelo::testing
{

// piece count times over: names near the 255 bytes of a folder entry, say,
// of three-byte Korean or Japanese characters.
inline std::string repeatedText(std::string_view piece, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

} // namespace tramelo::testing
