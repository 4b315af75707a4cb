#pragma once

// Header-only, as strict_utf8.h: a check made before outside text goes to a
// JSON parser that recurses once for every array or object it opens (JUCE's),
// or to code that copies or writes the value recursively, so a text nested
// deep enough would run it out of stack.

#include <string_view>

namespace tramelo
{

// Whether no array or object in the text opens deeper than maxDepth, counting
// only brackets outside strings (escapes within them followed).
inline bool jsonNestsAtMost(std::string_view text, int maxDepth) noexcept
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return true;
}

} // namespace tramelo
