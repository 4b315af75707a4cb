/*
 * Breaks the log entries of a session into single lines and joins the tail of such a list into one
 * text.
 */
#include "app/screens/audio_editor/media_log_lines.h"

#include "app/core/text_units.h"

#include <sstream>

namespace tramelo
{

std::vector<std::string> mediaLogLines(const MediaSession& session)
{
    std::vector<std::string> lines;
    for (const auto& entry : session.logs)
    {
        std::istringstream split(entry);
        for (std::string line; std::getline(split, line);)
            if (! isBlank(line))
                lines.push_back(line);
    }
    return lines;
}

std::string lastMediaLogLines(const std::vector<std::string>& lines, std::size_t count)
{
    std::string joined;
    // With 10 lines and a count of 6 the loop starts at 4. Comparing first keeps the unsigned
    // subtraction from wrapping.
    for (auto i = lines.size() > count ? lines.size() - count : 0; i < lines.size(); ++i)
        joined += (joined.empty() ? "" : "\n") + lines[i];
    return joined;
}

} // namespace tramelo
