#pragma once

#include "app/ui/desktop_interface_setting.h"
#include "embedding/async/task.h"

#include <memory>
#include <mutex>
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
// gsettings tool (when it is installed) with a short time-out. An answer that
// is missing, late or not understood leaves the current setting as it is.
// While the program runs, gsettings' monitor tells each change of the setting
// as it happens.
class PlatformReducedMotion
{
public:
    using Runner = DesktopInterfaceSetting::Runner;

    // The desktop's setting, read once and then followed, from a worker
    // thread: the tool may take up to its time-out, and finding and starting
    // the monitor touches the disk. Ending it stops the monitor; end it
    // before the scheduler goes.
    class Follower
    {
    public:
        ~Follower();
        Follower(const Follower&) = delete;
        Follower& operator=(const Follower&) = delete;

        // Ends once the first reading is in MediaSettings (or known to be
        // missing), so a first frame can wait for it.
        async::Task<void> firstAnswer() const { return answered; }

    private:
        friend class PlatformReducedMotion;
        Follower() = default;

        // Shared with the worker, which hands the monitor over here unless
        // the follower has ended meanwhile.
        struct Watch
        {
            std::mutex mutex;
            bool ended = false;
            std::unique_ptr<WatchedProgram> monitor;
        };
        std::shared_ptr<Watch> watch;
        async::Task<void> answered;
    };

    // Starts the monitor, then reads the setting, both on a worker thread of
    // the current scheduler; the reading reaches MediaSettings (and its
    // listeners) in a later turn on the message thread, ahead of any change
    // the monitor tells after it. Message thread only.
    static std::unique_ptr<Follower> follow(Runner run = systemRunner(), std::vector<std::string> monitor = monitorCommand());

    // True: animations are off on the desktop; false: on; none: unknown.
    static std::optional<bool> query(const Runner& run = systemRunner());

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
