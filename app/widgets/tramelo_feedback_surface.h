#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/glass_painter.h"
#include "app/ui/preferred_height.h"

#include <memory>

namespace tramelo::widgets
{

// The glass card: the child inside the padding on card glass. It has no
// size of its own; its preferred height is the child's plus the padding.
class TrameloFeedbackSurface : public juce::Component, public ui::PreferredHeight
{
public:
    TrameloFeedbackSurface(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding, float radius = 24.0f,
                           juce::Colour tint = ui::defaultTint(ui::GlassPreset::card));
    // On any glass; its radius is the surface's.
    TrameloFeedbackSurface(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding, ui::GlassStyle glass);

    juce::Component& getChild() noexcept { return *child; }
    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    ui::EdgeInsets padding;
    ui::GlassStyle glass;
};

} // namespace tramelo::widgets
