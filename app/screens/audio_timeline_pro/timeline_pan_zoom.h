#pragma once

#include "embedding/async/scheduler.h"

#include <chrono>
#include <optional>

namespace tramelo
{

// One step of a pinch or of the canvas' two-finger scale gesture.
struct TimelinePanZoomUpdate
{
    double scale = 1.0;        // relative to the gesture's start
    double localFocalX = 0.0;  // canvas x
    double focalDeltaX = 0.0;  // since the last step
    int pointersDown = 0;      // on the canvas; panning needs two or more
};

// The trackpad and scale gesture in progress, and what its onboarding
// reports are measured against.
struct TimelinePanZoomGesture
{
    static constexpr double onboardingScrollMs = 80.0;
    static constexpr double onboardingZoomRatio = 0.08;
    static constexpr double onboardingZoomPixelsPerMs = 0.002;
    static constexpr double zoomedPixelsPerMs = 0.0001;

    bool trackpadPinchActive = false;
    std::optional<double> scaleStartPixelsPerMs;
    std::optional<double> scaleStartScrollMs;
    std::optional<double> onboardingStartScrollMs;
    std::optional<double> onboardingStartPixelsPerMs;
    bool onboardingScrollReported = false;
    bool onboardingZoomReported = false;

    // JUCE reports a trackpad pinch as steps of scale with no start or end:
    // the first step starts the gesture and a pause ends it.
    static constexpr std::chrono::milliseconds magnifyPause { 150 };
    double magnifyScale = 1.0;
    std::optional<async::Scheduler::TimerId> magnifyEnd;
};

} // namespace tramelo
