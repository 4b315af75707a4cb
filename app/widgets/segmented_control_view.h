#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/button_keys.h"
#include "app/widgets/tramelo_shell_surface_decoration.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace tramelo::widgets
{

// The drawing and input of the segmented control over plain captions and an
// index; TrameloShellSegmentedControl maps its items onto it. Tab reaches it,
// the arrows move between its segments and Enter or Space takes the one
// reached as a tap would; a click leaves the keyboard focus where it was.
class SegmentedControlView : public juce::Component
{
public:
    struct Options
    {
        bool glass = false;
        bool fitLabels = false;
    };

    SegmentedControlView(juce::StringArray captions, int selectedIndex, Options options);

    // Called with the chosen segment.
    std::function<void(int)> onChoose;

    int getSelectedIndex() const noexcept { return selected; }
    void setSelectedIndex(int index);
    const juce::StringArray& getCaptions() const noexcept { return captions; }
    // New texts for the same segments (a new language); the selection stays.
    void setCaptions(const juce::StringArray& newCaptions);
    juce::Rectangle<float> getSegmentBounds(int index) const;
    // Where the plain form's thumb is now (it slides).
    juce::Rectangle<float> getThumbBounds() const;
    bool isThumbMoving() const noexcept { return thumb.isAnimating(); }
    // The glass form's touch response (0 = at rest, 1 = fully pressed): the
    // thumb swells and the pressed segment lights. Never with reduced motion.
    float getGlassInteraction() const noexcept { return interaction.value(); }
    static constexpr float glassThumbSwell = 0.04f;

    static int clampIndex(int index, int count) noexcept { return index < 0 ? 0 : juce::jmin(index, count - 1); }

    void paint(juce::Graphics& g) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override;
    void focusLost(FocusChangeType) override { repaint(); }

private:
    juce::Rectangle<float> trackBounds() const;
    int segmentAt(juce::Point<float> p) const;
    void choose(int index);
    void paintGlass(juce::Graphics& g);
    void paintPlain(juce::Graphics& g);

    juce::StringArray captions;
    int selected = 0;
    Options options;
    void setGlassPressed(bool pressed);

    ui::AnimationController thumb, interaction;
    float thumbFrom = 0.0f, thumbTo = 0.0f;
    int hovered = -1, pressedIndex = -1;
    // The segment the arrows reached; -1 until the keyboard moves in.
    int keyIndex = -1;
    ui::ButtonKeys keys { *this };
    int focusedSegment() const;
    // The plain look's surface shadows, kept while the thumb slides over them.
    TrameloShellSurfaceShadows surfaceShadows { false, 24.0f };
};

} // namespace tramelo::widgets
