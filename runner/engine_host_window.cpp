/*
 * Builds the application and the services around it in the constructor, starts the application
 * last, and takes everything down in an order that lets no user outlive what it uses. The window
 * stays hidden until the view's first frame leads to frameDrawn. A display change goes from
 * displayWatcher to displayRecovery, whose ticks come back as keepOnVisibleMonitor, a frame
 * request over the channel and a redraw.
 */
#include "runner/engine_host_window.h"

#include "app/main/tramelo_theme.h"
#include "app/ui/window_activity.h"
#include "runner/app_plugins.h"
#include "runner/keep_on_visible_monitor.h"
#include "runner/startup_wiring.h"
#include "runner/window_tab_entry.h"

#include <limits>

namespace tramelo
{
EngineHostWindow::EngineHostWindow(std::string initialProjectPath, std::string initialUrl, async::Task<void> desktopSettingsRead)
    : juce::DocumentWindow("tramelo", TrameloTheme::pageBackground, juce::DocumentWindow::allButtons),
      link(std::make_unique<embedding::MessengerLink>())
{
    setUsingNativeTitleBar(true);
    view = new HostView();
    // The window now owns the view and deletes it with its content, so the view member is a plain
    // pointer that must never be deleted here.
    setContentOwned(view, false);
    setResizable(true, false);
    setResizeLimits(minimumWidth, minimumHeight, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    // Logical pixels: JUCE applies the monitor's scale factor.
    setBounds(initialX, initialY, initialWidth, initialHeight);

    application = std::make_unique<AppMain>(AppMain::Host { link->application(), view, {}, {}, {}, { AppServices::platformAuthServices(), AppServices::platformAppUserServices() } }, makeStartupActions(link->application(), std::move(desktopSettingsRead)));

    // Before the application runs, so the engine's channels exist for its first call.
    registry = std::make_unique<PluginRegistry>(link->platform());
    registerAppPlugins(*registry);

    openFileChannel = std::make_unique<OpenFileChannel>(link->platform(), std::move(initialProjectPath), std::move(initialUrl));
    // The runner only calls on this one; the application answers.
    displayRecoveryChannel = std::make_unique<embedding::MethodChannel>(link->platform(), displayRecoveryChannelName);

    displayRecovery = std::make_unique<DisplayRecovery>(
        DisplayRecovery::Actions {
            [this] { keepOnVisibleMonitor(); },
            [this] { displayRecoveryChannel->invokeMethod("requestFrame"); },
            [this] { view->forceRedraw(); },
        },
        async::Scheduler::current());
    // Made after displayRecovery, which its callback dereferences.
    displayWatcher = std::make_unique<DisplayChangeWatcher>([this] { displayChanged(); });

    // The SafePointer turns null when the window is deleted, so a callback that comes later does
    // nothing.
    view->callAfterNextFrame([safeThis = juce::Component::SafePointer<EngineHostWindow>(this)] {
        if (safeThis != nullptr)
            safeThis->frameDrawn();
    });
    view->forceRedraw();

    startup = application->main();
}

EngineHostWindow::~EngineHostWindow()
{
    // The watcher calls into displayRecovery, and the recovery's pending timer uses the channel
    // and the view, so they go in this order.
    displayWatcher.reset();
    displayRecovery.reset();
    displayRecoveryChannel.reset();
    openFileChannel.reset();
    application.reset();
    // The plug-ins go before the messenger they registered on.
    registry.reset();
    // Deletes the view, which the application was given as part of its host; hence only after the
    // application is gone.
    clearContentComponent();
    link.reset();
}

void EngineHostWindow::frameDrawn()
{
    if (shown)
        return;
    shown = true;
    setVisible(true);
}

void EngineHostWindow::displayChanged()
{
    displayRecovery->displayChanged();
}

bool EngineHostWindow::keepOnVisibleMonitor()
{
    if (getPeer() == nullptr || isMinimised())
        return false;

    std::vector<MonitorArea> monitors;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        monitors.push_back({ display.totalArea, display.userArea });

    const bool wasMaximised = isFullScreen();
    // The qualifier is needed: the member function of the same name hides the free one.
    auto target = tramelo::keepOnVisibleMonitor(getBounds(), monitors, { minimumWidth, minimumHeight });
    if (! target.has_value())
        return false;

    if (wasMaximised)
    {
        // The bounds can differ once the window is no longer maximised, so the target is worked
        // out again from the restored ones.
        setFullScreen(false);
        target = centredOnNearestMonitor(getBounds(), monitors, { minimumWidth, minimumHeight });
        if (! target.has_value())
            return false;
    }

    setBounds(*target);
    // Maximised only after the move, so that it fills the monitor it was moved to.
    if (wasMaximised)
        setFullScreen(true);
    return true;
}

void EngineHostWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();
    if (isActiveWindow())
        ui::WindowActivity::instance().windowActivated();
    else
        ui::WindowActivity::instance().windowDeactivated();
}

bool EngineHostWindow::keyPressed(const juce::KeyPress& key)
{
    return tabIntoWindow(*this, key);
}

void EngineHostWindow::closeButtonPressed()
{
    // The window does not delete itself: the application object handles the quit request.
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

} // namespace tramelo
