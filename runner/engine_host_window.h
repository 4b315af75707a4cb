#pragma once

#include "app/main/app_main.h"
#include "embedding/messenger_link.h"
#include "embedding/method_channel.h"
#include "runner/display_change_watcher.h"
#include "runner/display_recovery.h"
#include "runner/host_view.h"
#include "runner/open_file_channel.h"
#include "runner/plugin_registry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace tramelo
{

// The runner's only window, "tramelo", which hosts the application: it links
// the application to the native plug-ins through the channel messenger,
// registers the plug-ins, answers "tramelo/open_file", drives
// "tramelo/display_recovery" after display changes, and starts the
// application. It is created hidden and shown once the application has drawn
// its first frame, so the user never sees an empty window.
class EngineHostWindow final : public juce::DocumentWindow
{
public:
    static constexpr int initialX = 10;
    static constexpr int initialY = 10;
    static constexpr int initialWidth = 1440;
    static constexpr int initialHeight = 900;
    static constexpr int minimumWidth = 1180;
    static constexpr int minimumHeight = 720;

    static constexpr const char* displayRecoveryChannelName = "tramelo/display_recovery";

    // desktopSettingsRead: the desktop's settings that the application's
    // first frame follows, read in the background (see StartupActions).
    EngineHostWindow(std::string initialProjectPath, std::string initialUrl, async::Task<void> desktopSettingsRead);
    ~EngineHostWindow() override;

    // Called after a frame was drawn; the first one shows the window.
    void frameDrawn();

    // Pulls the window back onto a monitor after a display change left it
    // (almost) nowhere visible; a maximised window is maximised again there.
    // Returns whether it moved. A minimised window is left alone.
    bool keepOnVisibleMonitor();

    // A display was added, removed or rearranged.
    void displayChanged();

    // The bundle named on the command line, until the application takes it.
    const std::string& getPendingProjectPath() const noexcept { return openFileChannel->getPendingProjectPath(); }
    // Where links and bundles from a later start of the program go.
    OpenFileChannel& getOpenFileChannel() noexcept { return *openFileChannel; }

    HostView& getHostView() noexcept { return *view; }
    AppMain& getApplication() noexcept { return *application; }
    const embedding::BinaryMessenger& getApplicationMessenger() const noexcept { return link->application(); }
    const DisplayRecovery& getDisplayRecovery() const noexcept { return *displayRecovery; }

    void closeButtonPressed() override;
    // A Tab no control took, while the window itself holds the keys.
    bool keyPressed(const juce::KeyPress& key) override;

protected:
    // Losing the active state ends the application's presses in progress.
    void activeWindowStatusChanged() override;

private:
    // Destroyed in reverse: the application first, the link last.
    std::unique_ptr<embedding::MessengerLink> link;
    HostView* view = nullptr; // owned as the window's content
    std::unique_ptr<AppMain> application;
    std::unique_ptr<PluginRegistry> registry;
    std::unique_ptr<OpenFileChannel> openFileChannel;
    std::unique_ptr<embedding::MethodChannel> displayRecoveryChannel;
    std::unique_ptr<DisplayRecovery> displayRecovery;
    std::unique_ptr<DisplayChangeWatcher> displayWatcher;
    async::Task<void> startup;
    bool shown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EngineHostWindow)
};

} // namespace tramelo
