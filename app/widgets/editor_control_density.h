#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <optional>
#include <utility>

namespace tramelo::widgets
{

// The editor chrome's one sizing rule for desktop and touch: on a touch
// platform controls are at least a finger wide (44) and text is 12 px; on
// the desktop both are as the caller asks.
struct EditorControlDensity
{
    enum class Platform
    {
        desktop,
        touch
    };

    static constexpr float touchTarget = 44.0f;

    // The platform the editor lays out for; the desktop unless a test says otherwise.
    static Platform platform() noexcept { return current(); }
    // Returns the previous platform.
    static Platform setPlatform(Platform p) noexcept { return std::exchange(current(), p); }

    static bool isDesktop() noexcept { return platform() == Platform::desktop; }
    static float extent(float x) noexcept { return isDesktop() ? x : juce::jmax(x, touchTarget); }
    static float fontSize(float x) noexcept { return isDesktop() ? x : 12.0f; }
    // A height that holds one line of text of font size f at the user's text scale.
    static float textHeight(float extentValue, float fontSizeValue) noexcept;

private:
    static Platform& current() noexcept
    {
        static Platform p = Platform::desktop;
        return p;
    }
};

// A control's size rule: an optional width and height become the minimum
// size the control is given (never a maximum: it may grow within its
// parent). An infinite or NaN width asks for all the width the parent has.
struct ControlSurfaceLayout
{
    struct Constraints
    {
        float minWidth = 0.0f, maxWidth = std::numeric_limits<float>::infinity();
        float minHeight = 0.0f, maxHeight = std::numeric_limits<float>::infinity();
        bool operator==(const Constraints&) const = default;
    };

    std::optional<float> width, height;
    float minWidth = 0.0f;

    // The constraints the control is built with, inside the incoming ones.
    Constraints resolve(const Constraints& incoming) const noexcept;
};

} // namespace tramelo::widgets
