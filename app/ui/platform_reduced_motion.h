#pragma once

#include "app/ui/desktop_interface_setting.h"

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
    using Runner = DesktopInterfaceSetting::Runner;

    // True: animations are off on the desktop; false: on; none: unknown.
    static std::optional<bool> query(const Runner& run = systemRunner());

    // Sets MediaSettings' reduced-motion flag from the desktop when it
    // answers; returns whether it did.
    static bool applyToMediaSettings(const Runner& run = systemRunner());

    // Reads gsettings' printed boolean ("true" / "false"); none otherwise.
    static std::optional<bool> parseAnimationsEnabled(const juce::String& output);

    static Runner systemRunner() { return DesktopInterfaceSetting::systemRunner(); }
};

} // namespace tramelo::ui
