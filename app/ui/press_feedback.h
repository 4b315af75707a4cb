#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/media_settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Shrinks a component a little while it is pressed (to 97 %) and back on
// release; with reduced motion it never scales.
class PressFeedback
{
public:
    explicit PressFeedback(juce::Component& target, float pressedScale = 0.97f, int durationMs = 140)
        : component(target), scale(pressedScale), duration(durationMs)
    {
        animation.onValue = [this](float v) { apply(v); };
    }

    void setPressed(bool pressed)
    {
        if (pressed && MediaSettings::animationsDisabled())
            return animation.setValue(0.0f);
        animation.animateTo(pressed ? 1.0f : 0.0f, duration, Curves::easeOutCubic);
    }

    float currentScale() const noexcept { return 1.0f - (1.0f - scale) * animation.value(); }

private:
    void apply(float)
    {
        const auto s = currentScale();
        const auto c = component.getLocalBounds().toFloat().getCentre();
        component.setTransform(s == 1.0f ? juce::AffineTransform {} : juce::AffineTransform::scale(s, s, c.x, c.y));
    }

    juce::Component& component;
    float scale;
    int duration;
    AnimationController animation;
};

} // namespace tramelo::ui
