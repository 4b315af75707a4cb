#pragma once

#include "app/main/crash_reporting.h"
#include "embedding/async/task.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tramelo
{

class OpenTrameloService;
class ProjectInvitationDestinations;

// The named start-up steps, in the order they run.
namespace startup_step
{
inline constexpr std::string_view glassInitialize = "glass.initialize";
inline constexpr std::string_view orientationApply = "orientation.apply";
inline constexpr std::string_view displayRecoveryInstall = "display_recovery.install";
inline constexpr std::string_view platformCapabilitiesRefresh = "platform_capabilities.refresh";
inline constexpr std::string_view analyticsInitialize = "analytics.initialize";
inline constexpr std::string_view licensesRegister = "licenses.register";
inline constexpr std::string_view crashReportingInitialize = "crash_reporting.initialize";

inline constexpr std::string_view order[] = {
    glassInitialize,  orientationApply, displayRecoveryInstall, platformCapabilitiesRefresh,
    analyticsInitialize, licensesRegister, crashReportingInitialize,
};
} // namespace startup_step

// What other subsystems contribute to start-up, wired together by whoever
// starts the application (the runner's makeStartupActions). A step without
// an action runs nothing and start-up goes on, as each step is isolated:
// the glass painter needs no preparation, and analytics and the licence
// notices have no client yet. The orientation policy and crash reporting
// are the application's own steps. The desktop updater is no step: it is
// started in the background once the root application is shown
// (startDesktopUpdater).
struct StartupActions
{
    using StepAction = std::function<async::Task<void>()>;

    // The start-up probe: started before the first step; told of every error.
    // Required, all three (AppMain refuses actions without one): the probe
    // itself decides whether it writes anything.
    std::function<void()> startProbe;
    std::function<void(const std::string& source, const std::string& message)> probeError;
    // Told of each stage the authentication gate records.
    std::function<void(std::string_view stage)> probeStage;

    // Actions by step name (see startup_step). "crash_reporting.initialize"
    // defaults to crashReporting->initialize().
    std::map<std::string, StepAction, std::less<>> steps;

    // Told of every change of the window's metrics (size, display, scale)
    // once "orientation.apply" has run: the display-recovery frame. Required.
    std::function<void()> windowMetricsChanged;

    // What the first frame must already follow (the desktop's reduced-motion
    // choice, the typeface, the shipped images), read in the background while
    // the steps run: the root application is built once it is in, or after
    // desktopSettingsWaitLimit. A later answer still applies, to what starts
    // or draws after it. Empty: no wait.
    async::Task<void> desktopSettingsRead;
    static constexpr std::chrono::milliseconds desktopSettingsWaitLimit { 1000 };

    // Started after the root application is shown, not awaited. The
    // incoming links are required; the updater joins when it is built.
    std::function<void()> startIncomingLinks; // the application's side of "tramelo/open_file"
    std::function<void()> startDesktopUpdater;
    // The app-link services the signed-in shell follows; null: none.
    std::shared_ptr<ProjectInvitationDestinations> projectDestinations;
    std::shared_ptr<OpenTrameloService> incomingLinks;

    // Null: crash reporting is inert.
    std::shared_ptr<CrashReporting> crashReporting;
};

} // namespace tramelo
