#pragma once

#include <string>
#include <string_view>

namespace tramelo
{

// ASCII case without the C library: its tables follow the process locale,
// which another thread may switch for a moment (a key read without an input
// method does), and under some locales "I" does not fold to "i". Every
// keyword, extension and identifier these fold is ASCII.
constexpr char lowerAsciiChar(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char upperAsciiChar(char c) noexcept
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// ASCII lower case; other bytes stay as they are.
inline std::string lowerAscii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = lowerAsciiChar(c);
    return out;
}

// ASCII upper case, the counterpart of lowerAscii.
inline std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        c = upperAsciiChar(c);
    return out;
}

} // namespace tramelo
