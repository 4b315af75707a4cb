#pragma once

#include <string_view>

namespace tramelo_engine
{

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short. JUCE's text classes assume
// this; a malformed lead byte makes them read past the end of the bytes.
bool isStrictUtf8(std::string_view bytes) noexcept;

} // namespace tramelo_engine
