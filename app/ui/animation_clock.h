#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tramelo::ui
{

// The time animations read. Real time normally; tests replace it so an
// animation's progress depends on the time they set, not on the machine.
class AnimationClock
{
public:
    using Source = std::function<double()>;

    static double nowMs()
    {
        auto& s = source();
        return s != nullptr ? s() : juce::Time::getMillisecondCounterHiRes();
    }

    // Returns the previous source; nullptr restores real time.
    static Source setSource(Source replacement) { return std::exchange(source(), std::move(replacement)); }

private:
    static Source& source()
    {
        static Source s;
        return s;
    }
};

} // namespace tramelo::ui
