#pragma once

#include "app/ui/animation_controller.h"
#include "app/widgets/halo_highlighter.h"

#include <memory>

namespace tramelo::widgets
{

// The glow drawn around a control while one of its keys is active: a soft
// light-blue (or, for strong keys, orange) rim that breathes between 78 %
// and 100 % of its strength. When the key goes out the strength is zero at
// once and what was drawn fades away over 160 ms. It never changes the
// child's size, place or input, and registers itself as an anchor so the
// tutorial can find it.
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
    // The strength drawn now: the intensity, or while a glow fades out what is left of it.
    float getDrawnStrength() const noexcept;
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
    // Whether the glow is drawn strong: the active configuration's, kept while it fades out.
    bool drawnStrong() const noexcept;

    ui::AnimationController pulse, tween, fadeOut;
    float fadeFrom = 0.0f;
    bool fadeStrong = false;
    juce::Image glow;
    bool glowStrong = false;
};

} // namespace tramelo::widgets
