#pragma once

// Whole-sample positions on the timeline. A time in seconds seldom lands on
// its sample exactly in binary: 12 ms at 48 kHz is sample 576, yet
// (0.012 - 512 / 48000) * 48000 comes out a hair above 64, and rounding that
// up starts a clip one sample late, without its first source sample. Clip
// placement and the running transport both count here, so that live playback
// and the offline export put a clip's first sample on the same output sample.
// Plain values, used on whichever thread owns them (the audio thread for the
// transport and the clip processors).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tramelo_engine
{

// The rounding, in samples, that two times carry into the count between them.
inline double wholeSampleSlack(double seconds, double fromSeconds, double rate) noexcept
{
    return 1.0e-9
         + (std::abs(seconds) + std::abs(fromSeconds)) * std::abs(rate) * 16.0 * std::numeric_limits<double>::epsilon();
}

// How far, in samples, a time may fall short of a loop's end and be the end
// itself: the lap is over there, for the graph and the clicks alike.
inline double loopEndSlack(double endSeconds, double seconds, double rate) noexcept
{
    return std::max(1.0e-6, wholeSampleSlack(endSeconds, seconds, rate));
}

// The samples from `fromSeconds` to `seconds` at `rate`, rounded up (the
// first sample at or after `seconds`, counted from a sample at `fromSeconds`)
// or down (the last one at or before it). A count within rounding of a whole
// number is that number; the slack grows with the two times, whose own
// rounding it takes in. Not a number stays not a number.
inline double wholeSamplesTo(double seconds, double fromSeconds, double rate, bool up) noexcept
{
    const double samples = (seconds - fromSeconds) * rate;
    const double nearest = std::round(samples);
    const double slack = wholeSampleSlack(seconds, fromSeconds, rate);
    if (std::abs(samples - nearest) <= slack)
        return nearest;
    return up ? std::ceil(samples) : std::floor(samples);
}

inline double firstSampleAtOrAfter(double seconds, double fromSeconds, double rate) noexcept
{
    return wholeSamplesTo(seconds, fromSeconds, rate, true);
}

inline double lastSampleAtOrBefore(double seconds, double fromSeconds, double rate) noexcept
{
    return wholeSamplesTo(seconds, fromSeconds, rate, false);
}

// A position counted in whole samples from an anchor: sample n of the count
// lies at anchor + n / rate, worked out afresh each time. Summing block
// lengths instead rounds once per block, and within seconds of playing the
// sum has drifted off the sample grid by more than the slack above.
struct SampleCount
{
    double anchorSeconds = 0.0;
    std::int64_t samples = 0;

    double at(std::int64_t sample, double rate) const noexcept
    {
        return anchorSeconds + static_cast<double>(samples + sample) / rate;
    }
};

// A running position. advance gives where it is `samples` after `from`:
// counted on while `from` is where it last arrived at the same rate, and
// from `from` afresh otherwise (a seek, a loop wrap, another rate).
class SampleCounter
{
public:
    double advance(double from, std::int64_t samples, double rate) noexcept
    {
        if (! (from == arrived && rate == countedRate))
        {
            count = { from, 0 };
            countedRate = rate;
        }
        count.samples += samples;
        arrived = count.at(0, rate);
        return arrived;
    }

private:
    SampleCount count;
    double arrived = std::numeric_limits<double>::quiet_NaN();
    double countedRate = 0.0;
};

} // namespace tramelo_engine
