#pragma once

#include "app/ui/animation_controller.h"
#include "app/widgets/halo_highlighter.h"

#include <memory>

namespace tramelo::widgets
{

// The glow drawn around a control while one of its keys is active: a soft
// light-blue (or, for strong keys, orange) rim that breathes between 78 %
// and 100 % of its strength. It never changes the child's size, place or
// input, and registers itself as an anchor so the tutorial can find it.
class HaloFrame : public juce::Component
{
public:
    struct Config
    {
        std::vector<HaloKey> keys;
        bool active = false;
        bool strong = false;
    };

    // Corners when the view names none.
    static constexpr float defaultRadius = 8.0f;

    HaloFrame(HaloHighlighter& highlighter, std::unique_ptr<juce::Component> child, float radius);
    ~HaloFrame() override;

    void update(Config config);

    // The glow's strength now, 0 ... 1.
    float getIntensity() const noexcept;
    bool isPulsing() const noexcept { return pulse.isAnimating(); }
    const Config& getConfig() const noexcept { return config; }
    juce::Component& getChild() noexcept { return *child; }

    void resized() override { child->setBounds(getLocalBounds()); }
    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;

private:
    void renderGlow();

    HaloHighlighter& highlighter;
    std::unique_ptr<juce::Component> child;
    float radius;
    Config config;
    ui::AnimationController pulse, tween;
    juce::Image glow;
    bool glowStrong = false;
};

} // namespace tramelo::widgets
