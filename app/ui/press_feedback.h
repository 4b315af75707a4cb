#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/media_settings.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::ui
{

// Shrinks a glass component a little while it is pressed (to 97 %) and
// back on release; a drag while pressed stretches it toward the pointer
// (a share of the drag, easing off so it never runs far). With reduced
// motion it neither scales nor stretches.
class PressFeedback
{
public:
    static constexpr float defaultStretch = 0.15f;
    // The furthest a stretch moves the edge, as a share of the size.
    static constexpr float maxStretchShare = 0.12f;

    explicit PressFeedback(juce::Component& target, float pressedScale = 0.97f, int durationMs = 140, float stretchFactor = defaultStretch)
        : component(target), scale(pressedScale), duration(durationMs), stretch(stretchFactor)
    {
        animation.onValue = [this](float v) { apply(v); };
    }

    void setPressed(bool pressed)
    {
        if (pressed)
            drag = {};
        if (pressed && MediaSettings::animationsDisabled())
            return animation.setValue(0.0f);
        animation.animateTo(pressed ? 1.0f : 0.0f, duration, Curves::easeOutCubic);
    }

    // The pointer's offset from where the press began; the stretch eases
    // back with the release.
    void setDragOffset(juce::Point<float> offset)
    {
        if (MediaSettings::animationsDisabled())
            return;
        drag = offset;
        apply(animation.value());
    }

    float currentScale() const noexcept { return 1.0f - (1.0f - scale) * animation.value(); }

    // How far the stretch moves the component's centre, in pixels.
    juce::Point<float> currentStretch() const noexcept
    {
        const auto b = component.getLocalBounds().toFloat();
        const auto ease = [this](float d, float size)
        {
            // Rubber band: follows the first pixels, then saturates at the limit.
            const auto limit = maxStretchShare * size;
            const auto pulled = d * stretch;
            return limit <= 0.0f ? 0.0f : pulled / (1.0f + std::abs(pulled) / limit);
        };
        return juce::Point<float>(ease(drag.x, b.getWidth()), ease(drag.y, b.getHeight())) * animation.value();
    }

    juce::AffineTransform currentTransform() const noexcept
    {
        const auto s = currentScale();
        const auto b = component.getLocalBounds().toFloat();
        const auto d = currentStretch();
        if (s == 1.0f && d.isOrigin())
            return {};
        // Longer along the pull, a little narrower across it; the far side stays put.
        const auto ax = b.getWidth() > 0.0f ? std::abs(d.x) / b.getWidth() : 0.0f;
        const auto ay = b.getHeight() > 0.0f ? std::abs(d.y) / b.getHeight() : 0.0f;
        const auto sx = s * (1.0f + ax - 0.5f * ay);
        const auto sy = s * (1.0f + ay - 0.5f * ax);
        const auto c = b.getCentre();
        return juce::AffineTransform::scale(sx, sy, c.x, c.y).translated(d.x * 0.5f, d.y * 0.5f);
    }

private:
    void apply(float)
    {
        // The transform is in the parent's space: shift the local pivot by the position.
        const auto t = currentTransform();
        component.setTransform(t.isIdentity() ? t
                                              : juce::AffineTransform::translation(-static_cast<float>(component.getX()), -static_cast<float>(component.getY()))
                                                    .followedBy(t)
                                                    .translated(static_cast<float>(component.getX()), static_cast<float>(component.getY())));
    }

    juce::Component& component;
    float scale;
    int duration;
    float stretch;
    juce::Point<float> drag;
    AnimationController animation;
};

} // namespace tramelo::ui
