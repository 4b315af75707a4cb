#pragma once

#include "app/ui/button_keys.h"
#include "app/ui/press_feedback.h"
#include "app/widgets/cached_shadow.h"
#include "app/widgets/kit_progress_ring.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// The sign-in kit's glass buttons share their press: corners of 24, a press
// that shrinks and stretches by 0.5 of the drag, neither with reduced motion.
class AuthGlassButtonBase : public juce::Component
{
public:
    std::function<void()> onPressed;

    bool isActive() const { return onPressed != nullptr && ! isBusy(); }
    virtual bool isBusy() const { return false; }
    const ui::PressFeedback& getPressFeedback() const noexcept { return press; }
    // Runs the action as a tap would (when active).
    void triggerPress();

    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType cause) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

protected:
    AuthGlassButtonBase();
    void refreshState();
    // The glass buttons' soft shadow under the whole button.
    void paintShadow(juce::Graphics& g);

private:
    ui::PressFeedback press { *this, 0.97f, 140, 0.5f };
    ui::ButtonKeys keys { *this, ui::ShiftPresses::no };
    // Kept: a spinner, a hover or a press repaints the button over it.
    CachedShadow glassShadow { 24.0f, juce::Colours::black.withAlpha(0.28f), 14.0f, 0.0f, { 0.0f, 4.0f } };
};

// A glass pill, 48 high and as wide as given, with its label in 18-pixel
// semibold, or a spinner while busy; inactive without an action or while busy.
class TrameloGlassPillButton final : public AuthGlassButtonBase
{
public:
    static constexpr float height = 48.0f;

    TrameloGlassPillButton(juce::String label, std::function<void()> onPressed, float width, bool busy = false,
                           juce::Colour tint = juce::Colour(0xFFF4F4F4).withAlpha(0.22f));

    // Updates the button on a rebuild of its owner.
    void update(juce::String label, std::function<void()> action, bool busy);

    bool isBusy() const override { return busy; }
    const juce::String& getLabel() const noexcept { return label; }
    float getPillWidth() const noexcept { return width; }
    bool isShowingSpinner() const noexcept { return busy; }

    void paint(juce::Graphics& g) override;

private:
    juce::String label;
    float width;
    bool busy;
    juce::Colour tint;
    KitProgressRing ring { *this };
};

} // namespace tramelo::widgets
