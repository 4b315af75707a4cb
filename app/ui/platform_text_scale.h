#pragma once

#include "app/ui/desktop_interface_setting.h"

#include <optional>

namespace tramelo::ui
{

// The user's text scaling on the desktop. On Linux this is GNOME's
// "text-scaling-factor" interface setting, read through the gsettings tool.
// The read runs on a worker thread: the tool may take up to its time-out,
// and the first frames do not wait for it. An answer that is missing, late
// or not understood means no scaling (1).
class PlatformTextScale
{
public:
    using Runner = DesktopInterfaceSetting::Runner;

    // The range the desktop's own settings allow; anything beyond is clamped.
    static constexpr float minimum = 0.5f;
    static constexpr float maximum = 3.0f;

    // The desktop's text scale, clamped to the range; 1 without an answer.
    static float query(const Runner& run = DesktopInterfaceSetting::systemRunner());

    // Reads gsettings' printed number ("1.25"); none for anything else or
    // a number that is not finite.
    static std::optional<double> parseScalingFactor(const juce::String& output);

    // Stores the scale in MediaSettings and, when it differs from the one
    // there, tells MediaSettings' listeners; returns whether it changed.
    // Message thread only.
    static bool applyToMediaSettings(float scale);

    // Queries on a worker thread of the current scheduler and applies the
    // answer in a later turn on the message thread.
    static void refreshInBackground(Runner run = DesktopInterfaceSetting::systemRunner());
};

} // namespace tramelo::ui
