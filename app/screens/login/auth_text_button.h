#pragma once

#include "app/ui/button_keys.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo
{

// A plain text button of the sign-in pages ("Forgot password?", "Close"):
// the caption in 14-pixel text, dimmed and inactive without an action.
class AuthTextButton final : public juce::Component
{
public:
    explicit AuthTextButton(juce::String captionToShow = {}, juce::Justification where = juce::Justification::centred)
        : caption(std::move(captionToShow)), justification(where)
    {
        setAccessible(true);
        setWantsKeyboardFocus(true);
        setTitle(caption);
    }

    void update(const juce::String& newCaption, std::function<void()> action)
    {
        caption = newCaption;
        setTitle(caption);
        onPressed = std::move(action);
        setEnabled(onPressed != nullptr);
        setMouseCursor(onPressed != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
        repaint();
    }

    const juce::String& getCaption() const noexcept { return caption; }
    bool isActive() const noexcept { return onPressed != nullptr; }
    void press()
    {
        if (onPressed != nullptr)
            onPressed();
    }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFFF4F4F4).withAlpha(isActive() ? 0.9f : 0.4f));
        g.setFont(juce::Font(14.0f));
        g.drawText(caption, getLocalBounds(), justification, true);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // A right or middle click is a gesture of its own, never this button's.
        if (! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            press();
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        return keys.takePress(key, isActive(), [this] { press(); });
    }
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    // Readers press it as a tap does.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(*this, [this] { press(); });
    }

private:
    juce::String caption;
    juce::Justification justification;
    std::function<void()> onPressed;
    ui::ButtonKeys keys { *this };
};

} // namespace tramelo
