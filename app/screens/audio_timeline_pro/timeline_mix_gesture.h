#pragma once

#include <cstdint>
#include <map>

namespace tramelo
{

// Live gain and pan values of a header gesture in progress: an overlay over
// the description's values, never written into them.
struct TimelineMixGesture
{
    std::map<std::int64_t, double> liveGains;
    std::map<std::int64_t, double> livePans;

    void clear()
    {
        liveGains.clear();
        livePans.clear();
    }
};

} // namespace tramelo
