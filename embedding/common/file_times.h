#pragma once

#include <cstdint>
#include <ctime>

namespace tramelo
{
// A stat time in milliseconds: the toolkit's own reading of a file's time on
// this platform keeps whole seconds only, too coarse to tell a file replaced
// within the second from the one it replaced.
inline std::int64_t millisecondsOf(const timespec& time) noexcept
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1'000'000;
}
} // namespace tramelo
