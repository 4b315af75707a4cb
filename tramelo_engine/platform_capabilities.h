#pragma once

#include "embedding/async/task.h"

#include <string>
#include <vector>

namespace tramelo
{

// What this platform and its engine can do: five facts fixed for the desktop
// build and three that the engine reports. The editor reads current().
struct PlatformCapabilities
{
    bool desktopWindows = true;
    bool touchFirst = false;
    bool webRuntime = false;
    bool systemAudioSessionRouting = false;
    bool localFileSystem = true;
    bool externalPluginHosting = true;
    std::vector<std::string> supportedPluginFormats { "VST3" };
    bool nativePluginEditor = false;

    // The desktop constant, which current() holds until the first refresh.
    static PlatformCapabilities desktop() { return {}; }

    static const PlatformCapabilities& current();
    // Asks the engine (whose client answers defaults when it cannot be asked),
    // caches and returns the result.
    static async::Task<PlatformCapabilities> refresh();

    PlatformCapabilities copyWith(bool externalHosting, bool nativeEditor, std::vector<std::string> formats) const;

    friend bool operator==(const PlatformCapabilities&, const PlatformCapabilities&) = default;
};

} // namespace tramelo
