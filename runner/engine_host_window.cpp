#include "runner/engine_host_window.h"

#include "runner/keep_on_visible_monitor.h"

#include <limits>

namespace tramelo
{
namespace
{
// The application's page background, so the window never flashes another colour.
const juce::Colour pageBackground { 0xff0c1a32 };

// Stands in for the application's root view until the application draws its own.
class HostedView final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override { g.fillAll(pageBackground); }
};
} // namespace

EngineHostWindow::EngineHostWindow(std::string initialProjectPath)
    : juce::DocumentWindow("tramelo", pageBackground, juce::DocumentWindow::allButtons),
      pendingProjectPath(std::move(initialProjectPath))
{
    setUsingNativeTitleBar(true);
    setContentOwned(new HostedView(), false);
    setResizable(true, false);
    setResizeLimits(minimumWidth, minimumHeight, std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    // Logical pixels: JUCE applies the monitor's scale factor.
    setBounds(initialX, initialY, initialWidth, initialHeight);
}

EngineHostWindow::~EngineHostWindow() = default;

void EngineHostWindow::frameDrawn()
{
    if (shown)
        return;
    shown = true;
    setVisible(true);
}

bool EngineHostWindow::keepOnVisibleMonitor()
{
    if (getPeer() == nullptr || isMinimised())
        return false;

    std::vector<MonitorArea> monitors;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        monitors.push_back({ display.totalArea, display.userArea });

    const bool wasMaximised = isFullScreen();
    auto target = tramelo::keepOnVisibleMonitor(getBounds(), monitors, { minimumWidth, minimumHeight });
    if (! target.has_value())
        return false;

    if (wasMaximised)
    {
        setFullScreen(false);
        target = tramelo::keepOnVisibleMonitor(getBounds(), monitors, { minimumWidth, minimumHeight });
        if (! target.has_value())
            return false;
    }

    setBounds(*target);
    if (wasMaximised)
        setFullScreen(true);
    return true;
}

void EngineHostWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

} // namespace tramelo
