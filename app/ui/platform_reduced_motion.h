#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tramelo::ui
{

// Whether the desktop asks applications to cut animations. On Linux this
// is GNOME's "enable-animations" interface setting, read through the
// gsettings tool (when it is installed) with a short time-out, so a stuck
// tool never holds up start-up. An answer that is missing, late or not
// understood leaves the current setting as it is.
class PlatformReducedMotion
{
public:
    // Runs a program (argument vector, no shell) and gives its standard
    // output, or none when it could not run or did not finish in time.
    using Runner = std::function<std::optional<juce::String>(const juce::StringArray& arguments, int timeoutMs)>;

    static constexpr int timeoutMs = 300;

    // True: animations are off on the desktop; false: on; none: unknown.
    static std::optional<bool> query(const Runner& run = systemRunner());

    // Sets MediaSettings' reduced-motion flag from the desktop when it
    // answers; returns whether it did.
    static bool applyToMediaSettings(const Runner& run = systemRunner());

    // Reads gsettings' printed boolean ("true" / "false"); none otherwise.
    static std::optional<bool> parseAnimationsEnabled(const juce::String& output);

    // The real runner: finds the program on PATH, runs it, kills it when late.
    static Runner systemRunner();
};

} // namespace tramelo::ui
