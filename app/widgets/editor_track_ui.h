#pragma once

// The row header's card and toggles, and the timeline's lane rules and
// playhead head. The views keep no data but a toggle's hover.

#include "app/ui/animation_controller.h"
#include "app/ui/corner_path.h"
#include "app/widgets/editor_glass_button.h"

#include <memory>

namespace tramelo::widgets
{

struct EditorTrackStyle
{
    // A grouping pick is blue whatever else holds; instrument lanes and group
    // leads are teal, other rows blue-grey; selection lightens the card.
    static juce::Colour cardColor(bool groupLead, bool groupingSelected, bool instrumentLane, bool selected) noexcept;
};

// A colour that blends to each new value over a duration (none with reduced motion).
class EditorColourBlend
{
public:
    EditorColourBlend(juce::Component& owner, juce::Colour initial);
    void setTarget(juce::Colour target, int durationMs);
    juce::Colour current() const noexcept;

private:
    ui::AnimationController animation;
    juce::Colour from, to;
};

// The row header's card: rounded on its left only, its colour blending over 120 ms.
class EditorTrackSurface : public juce::Component
{
public:
    static constexpr int blendMs = 120;

    EditorTrackSurface(juce::Colour color, std::unique_ptr<juce::Component> child, float radius = 10.0f);
    void setColour(juce::Colour color);
    juce::Colour currentColour() const noexcept { return colour.current(); }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    float radius;
    EditorColourBlend colour;
};

// A mute or solo face: light with a blue letter when active, a faint fill
// under the pointer when not. Taps are the caller's.
class EditorTrackToggleFace : public juce::Component
{
public:
    using Corners = ui::CornerRadii;
    static constexpr int blendMs = 120;

    EditorTrackToggleFace(juce::String label, bool active, Corners borderRadius, float fontSize);
    void setActive(bool active);

    bool isHovered() const noexcept { return hovered; }
    static juce::Colour fillFor(bool active, bool hovered) noexcept;
    juce::Colour currentFill() const noexcept { return fill.current(); }

    void paint(juce::Graphics& g) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;

private:
    void refresh();
    juce::String label;
    bool active;
    Corners corners;
    float fontSize;
    bool hovered = false;
    EditorColourBlend fill;
};

// The backing of a header's mix controls: 0xFF090909 at 30 %, corners 5.
class EditorTrackMixControls : public juce::Component
{
public:
    explicit EditorTrackMixControls(std::unique_ptr<juce::Component> child);
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
};

struct EditorTimelineStyle
{
    static float laneHeight(float rowHeight) noexcept { return juce::jmax(0.0f, rowHeight - 5.0f); }
    static float clipHeight(float rowHeight) noexcept { return juce::jmax(0.0f, laneHeight(rowHeight) - 4.0f); }
    static juce::Colour waveform() noexcept { return juce::Colour(0xFFF4F7FA).withAlpha(0.78f); }
    static juce::Colour groupWaveform() noexcept { return juce::Colours::white.withAlpha(0.78f); }
};

// The playhead's head: its image turned a quarter clockwise, 11.8398 wide.
class EditorTimelinePlayheadHead : public juce::Component
{
public:
    static constexpr float imageWidth = 18.7904f, imageHeight = 11.8398f;

    EditorTimelinePlayheadHead();
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    std::unique_ptr<juce::Drawable> image;
};

} // namespace tramelo::widgets
