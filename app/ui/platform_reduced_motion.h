#pragma once

#include "app/ui/desktop_interface_setting.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{
class WatchedProgram;
}

namespace tramelo::ui
{

// Whether the desktop asks applications to cut animations. On Linux this
// is GNOME's "enable-animations" interface setting, read through the
// gsettings tool (when it is installed) with a short time-out, so a stuck
// tool never holds up start-up. An answer that is missing, late or not
// understood leaves the current setting as it is. While the program runs,
// gsettings' monitor tells each change of the setting as it happens.
class PlatformReducedMotion
{
public:
    using Runner = DesktopInterfaceSetting::Runner;

    // True: animations are off on the desktop; false: on; none: unknown.
    static std::optional<bool> query(const Runner& run = systemRunner());

    // Sets MediaSettings' reduced-motion flag from the desktop when it
    // answers, telling MediaSettings' listeners when it changed; returns
    // whether the desktop answered. Message thread only.
    static bool applyToMediaSettings(const Runner& run = systemRunner());

    // Follows the desktop's setting until the returned object ends: each
    // change the monitor prints reaches MediaSettings (and its listeners) in
    // a later turn on the message thread of the current scheduler. Null when
    // the monitor cannot run. End it before the scheduler goes.
    static std::unique_ptr<WatchedProgram> followChanges(const std::vector<std::string>& monitor = monitorCommand());

    // gsettings' monitor of the setting; it prints "enable-animations: false"
    // on each change.
    static std::vector<std::string> monitorCommand()
    {
        return { "gsettings", "monitor", "org.gnome.desktop.interface", "enable-animations" };
    }

    // Reads gsettings' printed boolean ("true" / "false"), alone or after
    // the monitor's "enable-animations: "; none otherwise.
    static std::optional<bool> parseAnimationsEnabled(const juce::String& output);

    static Runner systemRunner() { return DesktopInterfaceSetting::systemRunner(); }

private:
    // Stores the flag; tells the listeners when it changed.
    static void store(bool reduced);
};

} // namespace tramelo::ui
