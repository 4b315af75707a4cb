/*
 * Multiplies the view's own scale by that of its display.
 */
#include "app/ui/device_pixel_ratio.h"

namespace tramelo::ui
{

float devicePixelRatio(const juce::Component& view)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(view.getScreenBounds());
    // Written as a negation so that a NaN scale also becomes 1.
    const float displayScale = display == nullptr || ! (display->scale > 0.0) ? 1.0f : static_cast<float>(display->scale);
    return juce::Component::getApproximateScaleFactorForComponent(&view) * displayScale;
}

} // namespace tramelo::ui
