#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tramelo
{

// Cleans a feedback message before it is sent: line ends made LF, control
// characters removed, spaces and tabs collapsed and lines trimmed, at most one
// empty line in a row, and at most maxLength characters (UTF-16 units). The
// composers count the characters left with it.
class FeedbackTextSanitizer
{
public:
    static constexpr std::size_t maxLength = 1500;

    static std::string sanitize(std::string_view text);
};

} // namespace tramelo
