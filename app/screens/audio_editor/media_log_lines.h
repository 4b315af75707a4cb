#pragma once

#include "app/ffmpeg/ffmpeg_kit.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tramelo
{

// A media tool run's log entries split into their lines, blank ones left out.
std::vector<std::string> mediaLogLines(const MediaSession& session);
// The last count lines joined by line breaks (all of them when there are fewer).
std::string lastMediaLogLines(const std::vector<std::string>& lines, std::size_t count = 6);

} // namespace tramelo
