/*
 * Cleans text in passes that build on each other: line ends and controls first, then each line,
 * then runs of empty lines, and the length last. The order matters, since a line of spaces counts
 * as empty only once it has been trimmed, and the limit applies to the cleaned text.
 */
#include "app/helpers/telemetry/feedback_text_sanitizer.h"

#include "app/core/text_units.h"

#include <vector>

namespace tramelo
{
namespace
{
bool isRemovedControl(char c) noexcept
{
    // Where char is signed, UTF-8 bytes from 0x80 up would be negative and pass the u <= 0x08
    // test, so non-ASCII text would be lost.
    const auto u = static_cast<unsigned char>(c);
    return (u <= 0x08 || u == 0x0B || u == 0x0C || (u >= 0x0E && u <= 0x1F) || u == 0x7F);
}

std::string collapsedLine(std::string_view line)
{
    std::string out;
    bool inRun = false;
    for (const auto c : line)
    {
        if (c == ' ' || c == '\t')
        {
            if (! inRun)
                out += ' ';
            inRun = true;
            continue;
        }
        inRun = false;
        out += c;
    }
    return trimmed(out);
}
} // namespace

std::string FeedbackTextSanitizer::sanitize(std::string_view text)
{
    // CR LF and lone CR become LF; the removed controls go.
    std::string unified;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const auto c = text[i];
        if (c == '\r')
        {
            unified += '\n';
            // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        }
        else if (! isRemovedControl(c))
            unified += c;
    }

    std::string joined;
    std::size_t start = 0;
    for (;;)
    {
        const auto end = unified.find('\n', start);
        joined += collapsedLine(std::string_view(unified).substr(start, end == std::string::npos ? std::string::npos : end - start));
        // The last line has no LF after it, so none is added. Empty text still passes through
        // once, as one empty line.
        if (end == std::string::npos)
            break;
        joined += '\n';
        start = end + 1;
    }

    // Three or more LFs in a row become two.
    std::string paragraphs;
    std::size_t newlines = 0;
    for (const auto c : joined)
    {
        // Counts the LFs in the current run, and any other character resets it: "a", four LFs and
        // "b" keep two LFs.
        newlines = c == '\n' ? newlines + 1 : 0;
        if (newlines <= 2)
            paragraphs += c;
    }

    const auto whole = trimmedView(paragraphs);
    if (utf16Length(whole) <= maxLength)
        return std::string(whole);
    // Trimmed again because the cut can fall just after a space or LF that was inside the text.
    return std::string(trimmedView(utf16Prefix(whole, maxLength)));
}

} // namespace tramelo
