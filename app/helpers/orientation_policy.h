#pragma once

#include "embedding/async/scheduler.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <optional>

namespace tramelo
{

struct LogicalSize
{
    double width = 0.0;
    double height = 0.0;
    bool operator==(const LogicalSize&) const = default;
};

// What the application's first window reports: its size in physical pixels
// with its pixel ratio, and those of the display it is on.
struct ViewMetrics
{
    double physicalWidth = 0.0;
    double physicalHeight = 0.0;
    double devicePixelRatio = 0.0;
    double displayPhysicalWidth = 0.0;
    double displayPhysicalHeight = 0.0;
    double displayPixelRatio = 0.0;
};

// The first top-level window's metrics; none while there is no window.
std::optional<ViewMetrics> firstViewMetrics();

// The display's size in logical pixels; none without a view, with an empty
// display size or a pixel ratio that is not above 0.
std::optional<LogicalSize> displayLogicalSize(const std::optional<ViewMetrics>& view);
// The view's size in logical pixels; none without a view or when its width,
// height or pixel ratio is not above 0.
std::optional<LogicalSize> viewLogicalSize(const std::optional<ViewMetrics>& view);

std::optional<LogicalSize> currentDisplayLogicalSize();
std::optional<LogicalSize> currentViewLogicalSize();

// A desktop window may take any orientation, whatever its size: the
// preference is no restriction. Completes once the platform has it.
async::Task<void> applyPreferredOrientationsForCurrentWindow();

// Follows the application view's metrics. Each change asks for the display-
// recovery frame at once and re-applies the orientation policy once the
// changes have settled for reapplyDelay. Message thread only.
class OrientationPolicyObserver final : private juce::ComponentListener
{
public:
    static constexpr std::chrono::milliseconds reapplyDelay { 120 };

    OrientationPolicyObserver(juce::Component& view, std::function<void()> metricsChanged,
                              std::function<void()> reapply = [] { applyPreferredOrientationsForCurrentWindow(); });
    ~OrientationPolicyObserver() override;

    OrientationPolicyObserver(const OrientationPolicyObserver&) = delete;
    OrientationPolicyObserver& operator=(const OrientationPolicyObserver&) = delete;

private:
    void componentMovedOrResized(juce::Component&, bool wasMoved, bool wasResized) override;
    void cancelPendingReapply();

    juce::Component& view;
    std::function<void()> metricsChanged;
    std::function<void()> reapply;
    std::optional<async::Scheduler::TimerId> pendingReapply;
};

} // namespace tramelo
