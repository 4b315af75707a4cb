#pragma once

#include "app/ui/button_keys.h"
#include "app/ui/press_feedback.h"
#include "app/widgets/cached_shadow.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

// The round icon button of shell pages, top bars and panels. Without a
// callback it is disabled: the glass form is drawn at half opacity, and
// neither form reacts to presses. Its corners are 24 whatever its size, so
// at 48 or less it is a circle. Enabled, Tab reaches it and Enter or Space
// presses it; a click leaves the keyboard focus where it was.
class TrameloShellRoundButton : public juce::Component
{
public:
    struct Options
    {
        std::function<void()> onPressed;
        std::unique_ptr<juce::Component> icon; // takes precedence over iconAsset
        juce::String iconAsset;                // an SVG file, drawn unrecoloured
        float size = 48.0f;
        std::optional<float> iconSize;         // of the SVG; 20 when none
        bool selected = false;
        std::optional<juce::Colour> tint;
        bool glass = true;
        juce::String tooltip;
    };

    explicit TrameloShellRoundButton(Options options);
    ~TrameloShellRoundButton() override;

    static juce::Colour defaultTint(bool selected) noexcept { return juce::Colour(0xFFF4F4F4).withAlpha(selected ? 0.60f : 0.22f); }
    juce::Colour getColour() const noexcept { return options.tint.value_or(defaultTint(options.selected)); }
    float getSize() const noexcept { return options.size; }

    void paint(juce::Graphics& g) override;
    void paintOverChildren(juce::Graphics& g) override;
    void resized() override;
    void mouseEnter(const juce::MouseEvent&) override { setHover(true); }
    void mouseExit(const juce::MouseEvent&) override { setHover(false); }
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override
    {
        keys.focusGained();
        repaint();
    }
    void focusLost(FocusChangeType) override { repaint(); }

private:
    void setHover(bool h);

    Options options;
    std::unique_ptr<juce::Component> iconView;
    ui::PressFeedback press { *this };
    ui::ButtonKeys keys { *this };
    bool hovered = false, pressed = false;
    // Kept: a hover or press repaints the button over it.
    CachedShadow shadow;
};

} // namespace tramelo::widgets
