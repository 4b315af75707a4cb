#pragma once

// The left panel's glass backdrop and its vertical scrollbar.

#include "app/ui/animation_controller.h"
#include "app/widgets/editor_glass_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The left panel's glass: square on the left, rounded 34 on the right, a
// blue-to-white gradient and a soft shadow; never hit.
class EditorLeftPanelBackdrop : public juce::Component
{
public:
    static constexpr float radius = 34.0f;

    explicit EditorLeftPanelBackdrop(float width);
    void paint(juce::Graphics& g) override;
};

// A white grip dot of a scrollbar.
class EditorScrollbarHandle : public juce::Component
{
public:
    explicit EditorScrollbarHandle(float size);
    void paint(juce::Graphics& g) override;
};

// The grip dot of the horizontal timeline scrollbar: 10 x 10.
class EditorHorizontalScrollbarHandle : public EditorScrollbarHandle
{
public:
    EditorHorizontalScrollbarHandle() : EditorScrollbarHandle(10.0f) {}
};

// The left panel's vertical scrollbar: a track, a thumb and two grip dots.
// It only draws; the caller handles drags.
class EditorLeftPanelScrollbar : public juce::Component
{
public:
    struct Options
    {
        float width = 31.0f, height = 0.0f, centerX = 13.5f, thumbTop = 0.0f, thumbHeight = 0.0f, gripSize = 12.0f, trackWidth = 12.0f;
        bool dragging = false;
    };
    static constexpr int changeMs = 110;

    explicit EditorLeftPanelScrollbar(Options options);
    ~EditorLeftPanelScrollbar() override;
    void update(Options options);

    static juce::Colour thumbColour(bool dragging) noexcept;
    juce::Colour currentThumbColour() const noexcept;
    juce::Rectangle<float> currentThumbBounds() const noexcept;

    void resized() override;

private:
    class Track;
    class Thumb;
    void place();
    Options options, from;
    ui::AnimationController change;
    std::unique_ptr<Track> track;
    std::unique_ptr<Thumb> thumb;
    EditorScrollbarHandle top, bottom;
};

} // namespace tramelo::widgets
