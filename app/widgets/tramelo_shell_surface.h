#pragma once

#include "app/ui/edge_insets.h"
#include "app/ui/glass_painter.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/tramelo_shell_surface_decoration.h"

#include <memory>

namespace tramelo::widgets
{

// The shell's panel surface: shell glass tinted with the tint, or the plain
// gradient panel with its chrome sheen (emphasized: brighter edge, deeper
// shadow; no effect on glass).
class TrameloShellSurface : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        ui::EdgeInsets padding;
        float radius = 24.0f;
        juce::Colour tint = ui::defaultTint(ui::GlassPreset::shell);
        bool emphasized = false;
        bool glass = false;
    };

    TrameloShellSurface(std::unique_ptr<juce::Component> child, Options options);

    juce::Component& getChild() noexcept { return *child; }
    const Options& getOptions() const noexcept { return options; }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    Options options;
    TrameloShellSurfaceShadows shadows;
};

} // namespace tramelo::widgets
