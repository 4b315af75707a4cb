#include "engine_plugin/engine/audio_thread_section.h"

#include <algorithm>
#include <thread>

namespace tramelo_engine
{

bool AudioThreadSection::waitUntilOutside(std::optional<std::chrono::steady_clock::time_point> deadline) const noexcept
{
    // A section takes microseconds, so a few yields come first; a stalled
    // audio thread then costs the waiter no core, as it sleeps a little
    // longer at each look.
    constexpr int yieldsFirst = 16;
    constexpr auto longestPause = std::chrono::milliseconds(2);
    std::chrono::microseconds pause(20);
    for (int looks = 0; ! isOutside(); ++looks)
    {
        if (looks < yieldsFirst)
        {
            std::this_thread::yield();
            continue;
        }
        if (deadline.has_value() && std::chrono::steady_clock::now() >= *deadline)
            return false;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, longestPause);
    }
    return true;
}

} // namespace tramelo_engine
