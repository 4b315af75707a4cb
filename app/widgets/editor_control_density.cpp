/*
 * Works out control sizes: a height that fits scaled text, and minimum sizes held within the
 * parent's limits.
 */
#include "app/widgets/editor_control_density.h"

#include "app/ui/media_settings.h"

#include <cmath>

namespace tramelo::widgets
{

float EditorControlDensity::textHeight(float e, float f) noexcept
{
    const auto scaled = f * ui::MediaSettings::current().textScaleFactor;
    // Font size 12 at text scale 2 needs 24 * 1.4 + 12 = 45.6, which then wins over an extent of
    // 32.
    return juce::jmax(extent(e), scaled * 1.4f + 12.0f);
}

ControlSurfaceLayout::Constraints ControlSurfaceLayout::resolve(const Constraints& in) const noexcept
{
    const auto fallbackWidth = juce::jmax(minWidth, in.minWidth);
    float target = fallbackWidth;
    if (width.has_value())
    {
        if (! std::isfinite(*width))
            target = std::isfinite(in.maxWidth) ? in.maxWidth : fallbackWidth;
        else
            target = *width;
    }
    // jlimit needs its lower limit not above its upper one; the inner jmax ensures that.
    const auto w = juce::jlimit(in.minWidth, juce::jmax(in.minWidth, in.maxWidth), target);
    const auto h = juce::jlimit(in.minHeight, juce::jmax(in.minHeight, in.maxHeight), height.has_value() && std::isfinite(*height) ? *height : in.minHeight);
    return { w, std::numeric_limits<float>::infinity(), h, std::numeric_limits<float>::infinity() };
}

} // namespace tramelo::widgets
