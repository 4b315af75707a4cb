#pragma once

#include <functional>

namespace tramelo::ui
{

enum class AppHapticImpact
{
    light,
    medium
};

// What the platform was asked for; a desktop has no haptic hardware, so the
// default sink does nothing and tests put a recording sink in its place.
enum class HapticRequest
{
    lightImpact,
    mediumImpact,
    selectionClick
};

class AppHaptics
{
public:
    using Sink = std::function<void(HapticRequest)>;

    // Asks for impact feedback; the callback runs once the request is made.
    static void impact(AppHapticImpact impact, std::function<void()> done = nullptr);
    static void selectionClick();

    // Replaces the sink; an empty sink restores the no-op. Returns the old one.
    static Sink setSink(Sink sink);

private:
    static void request(HapticRequest r);
};

} // namespace tramelo::ui
