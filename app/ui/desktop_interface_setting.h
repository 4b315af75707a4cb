#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tramelo::ui
{

// One key of GNOME's "org.gnome.desktop.interface" settings, read through
// the gsettings tool (when it is installed) with a short time-out, so a
// stuck tool never holds anything up for long.
struct DesktopInterfaceSetting
{
    // Runs a program (argument vector, no shell) and gives its standard
    // output, or none when it could not run or did not finish in time.
    using Runner = std::function<std::optional<juce::String>(const juce::StringArray& arguments, int timeoutMs)>;

    static constexpr int timeoutMs = 300;

    // gsettings' printed value of the key; none without an answer, and
    // always none off Linux.
    static std::optional<juce::String> read(const Runner& run, const char* key);

    // The real runner: finds the program on PATH, runs it, kills it when late.
    static Runner systemRunner();
};

} // namespace tramelo::ui
