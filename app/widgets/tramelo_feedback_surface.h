#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/frosted_backdrop.h"
#include "app/ui/glass_painter.h"
#include "app/ui/preferred_height.h"

#include <memory>
#include <optional>

namespace tramelo::widgets
{

// The glass card: the child inside the padding on card glass. It has no
// size of its own; its preferred height is the child's plus the padding.
// With a frost radius the card draws what lies under it blurred beneath its
// glass (taken as it first shows and whenever it lands elsewhere), so what
// it covers never reads through its text.
class TrameloFeedbackSurface : public juce::Component, public ui::PreferredHeight
{
public:
    TrameloFeedbackSurface(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding, float radius = 24.0f,
                           juce::Colour tint = ui::defaultTint(ui::GlassPreset::card), int frostRadius = 0);
    // On any glass; its radius is the surface's. The editor glass frosts by its blur.
    TrameloFeedbackSurface(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding, ui::GlassStyle glass);
    TrameloFeedbackSurface(std::unique_ptr<juce::Component> child, ui::EdgeInsets padding, ui::GlassStyle glass, int frostRadius);

    juce::Component& getChild() noexcept { return *child; }
    bool isFrosted() const noexcept { return frost.has_value(); }
    // What lies under is taken again at the next paint: the card opens anew.
    void retakeFrost() noexcept;
    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    ui::EdgeInsets padding;
    ui::GlassStyle glass;
    std::optional<ui::FrostedBackdrop> frost;
};

} // namespace tramelo::widgets
