#pragma once

// The sign-in kit's press look for rows: while a pointer is down the child
// dims to 0.9 (90 ms) and shrinks to the pressed scale (110 ms), both
// ease-out-cubic. With reduced motion the scale stays 1 and the dimming is
// instant. Disabled, it never shows pressed; a press in progress is undone.

#include "app/ui/animation_controller.h"
#include "app/ui/media_settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

class AuthPressFeedback : public juce::MouseListener
{
public:
    static constexpr int opacityMs = 90;
    static constexpr int scaleMs = 110;

    AuthPressFeedback(juce::Component& target, float pressedScaleToUse) : component(target), pressedScale(pressedScaleToUse)
    {
        opacity.onValue = [this](float) { apply(); };
        scale.onValue = [this](float) { apply(); };
        component.addMouseListener(this, true);
    }

    ~AuthPressFeedback() override { component.removeMouseListener(this); }

    // Called on every rebuild of the owner; disabling resets the press.
    void setEnabled(bool isEnabled)
    {
        enabled = isEnabled;
        if (! enabled)
            setPressed(false);
    }

    bool isPressed() const noexcept { return pressed; }
    float currentOpacity() const noexcept { return 1.0f - 0.1f * opacity.value(); }
    float currentScale() const noexcept { return 1.0f - (1.0f - pressedScale) * scale.value(); }

    void mouseDown(const juce::MouseEvent&) override { setPressed(true); }
    void mouseUp(const juce::MouseEvent&) override { setPressed(false); }

private:
    void setPressed(bool value)
    {
        value = value && enabled;
        if (value == pressed)
            return;
        pressed = value;
        const float target = pressed ? 1.0f : 0.0f;
        if (ui::MediaSettings::animationsDisabled())
        {
            opacity.setValue(target);
            scale.setValue(0.0f);
            return;
        }
        opacity.animateTo(target, opacityMs, ui::Curves::easeOutCubic);
        scale.animateTo(target, scaleMs, ui::Curves::easeOutCubic);
    }

    void apply()
    {
        component.setAlpha(currentOpacity());
        const float s = currentScale();
        const auto b = component.getBounds().toFloat();
        component.setTransform(s == 1.0f ? juce::AffineTransform() : juce::AffineTransform::scale(s, s, b.getCentreX(), b.getCentreY()));
    }

    juce::Component& component;
    float pressedScale;
    bool enabled = true;
    bool pressed = false;
    ui::AnimationController opacity;
    ui::AnimationController scale;
};

} // namespace tramelo::widgets
