/*
 * Reads the first window's size and display from JUCE, converts between logical and physical
 * pixels, and re-applies the orientation setting after a window changes. firstViewMetrics gathers
 * the numbers, and the two logical-size functions check and divide them, so these work on any
 * metrics handed in. The observer listens to one component and turns its moves and resizes into an
 * immediate callback and a delayed one on the current scheduler.
 */
#include "app/helpers/orientation_policy.h"

namespace tramelo
{
namespace
{
bool isAboveZero(double value) noexcept
{
    // Also refuses NaN.
    return value > 0.0;
}
} // namespace

std::optional<ViewMetrics> firstViewMetrics()
{
    auto& desktop = juce::Desktop::getInstance();
    if (desktop.getNumComponents() == 0)
        return std::nullopt;
    const auto* window = desktop.getComponent(0);
    const auto* display = desktop.getDisplays().getDisplayForRect(window->getScreenBounds());
    if (display == nullptr)
        return std::nullopt;

    // JUCE measures in logical pixels; the display's scale turns them into physical ones.
    ViewMetrics metrics;
    metrics.devicePixelRatio = display->scale;
    // A window 800 wide at scale 1.5 is stored as 1200, and viewLogicalSize divides it back to
    // 800.
    metrics.physicalWidth = window->getWidth() * display->scale;
    metrics.physicalHeight = window->getHeight() * display->scale;
    metrics.displayPixelRatio = display->scale;
    metrics.displayPhysicalWidth = display->totalArea.getWidth() * display->scale;
    metrics.displayPhysicalHeight = display->totalArea.getHeight() * display->scale;
    return metrics;
}

std::optional<LogicalSize> displayLogicalSize(const std::optional<ViewMetrics>& view)
{
    if (! view.has_value() || ! isAboveZero(view->displayPhysicalWidth) || ! isAboveZero(view->displayPhysicalHeight)
        || ! isAboveZero(view->displayPixelRatio))
        return std::nullopt;
    return LogicalSize { view->displayPhysicalWidth / view->displayPixelRatio, view->displayPhysicalHeight / view->displayPixelRatio };
}

std::optional<LogicalSize> viewLogicalSize(const std::optional<ViewMetrics>& view)
{
    if (! view.has_value() || ! isAboveZero(view->physicalWidth) || ! isAboveZero(view->physicalHeight)
        || ! isAboveZero(view->devicePixelRatio))
        return std::nullopt;
    return LogicalSize { view->physicalWidth / view->devicePixelRatio, view->physicalHeight / view->devicePixelRatio };
}

std::optional<LogicalSize> currentDisplayLogicalSize()
{
    return displayLogicalSize(firstViewMetrics());
}

std::optional<LogicalSize> currentViewLogicalSize()
{
    return viewLogicalSize(firstViewMetrics());
}

async::Task<void> applyPreferredOrientationsForCurrentWindow()
{
    // No size restricts a desktop window, so the sizes are not consulted.
    juce::Desktop::getInstance().setOrientationsEnabled(juce::Desktop::allOrientations);
    return async::Task<void>::completed();
}

OrientationPolicyObserver::OrientationPolicyObserver(juce::Component& observedView, std::function<void()> onMetricsChanged,
                                                     std::function<void()> reapplyPolicy)
    : view(observedView), metricsChanged(std::move(onMetricsChanged)), reapply(std::move(reapplyPolicy))
{
    view.addComponentListener(this);
}

OrientationPolicyObserver::~OrientationPolicyObserver()
{
    // The view must outlive the observer, since it is still called here. The pending timer has to
    // go as well, because its callback captures this.
    view.removeComponentListener(this);
    cancelPendingReapply();
}

void OrientationPolicyObserver::cancelPendingReapply()
{
    // The stored id is emptied as it is handed over, so the same timer is not cancelled twice.
    if (pendingReapply.has_value())
        async::Scheduler::current().cancelTimer(*std::exchange(pendingReapply, std::nullopt));
}

void OrientationPolicyObserver::componentMovedOrResized(juce::Component&, bool, bool)
{
    // A burst of resizes re-applies the policy once, after the last of them.
    cancelPendingReapply();
    // Changes at 0, 50 and 100 ms run reapply at 220 ms. Moves count as well as resizes, since
    // neither flag is read.
    pendingReapply = async::Scheduler::current().postAfter(reapplyDelay, [this] {
        // Emptied first: if reapply moves or resizes the view, a new timer's id is stored here and
        // must not be wiped afterwards.
        pendingReapply.reset();
        if (reapply)
            reapply();
    });
    if (metricsChanged)
        metricsChanged();
}

} // namespace tramelo
