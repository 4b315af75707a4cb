/*
 * Draws one underlined text that can be pressed by mouse, by key or through accessibility. A
 * single stored callback decides whether it is live: setAction takes the enabled state and the
 * cursor from it, and the input paths test it again at the moment of the press. Text changes go
 * through setText, which keeps the accessible title and the drawn text in step.
 */
#pragma once

#include "app/ui/button_keys.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// An underlined 13-pixel medium-weight link; tapping runs the action. For
// accessibility a link, enabled when it has an action.
class TrameloAuthInlineLink final : public juce::Component
{
public:
    static juce::Font font() { return juce::Font(13.0f, juce::Font::plain).withExtraKerningFactor(0.0f); }

    TrameloAuthInlineLink(juce::String textToShow, std::function<void()> onTap) : text(std::move(textToShow))
    {
        // Reads the member, since the parameter has already been moved from.
        setTitle(text);
        setAccessible(true);
        setWantsKeyboardFocus(true);
        setAction(std::move(onTap));
    }

    void setAction(std::function<void()> action)
    {
        onTap = std::move(action);
        setEnabled(onTap != nullptr);
        setMouseCursor(onTap != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }
    void setText(const juce::String& newText)
    {
        text = newText;
        setTitle(text);
        repaint();
    }
    const juce::String& getText() const noexcept { return text; }
    // Rounding alone could fall short of the text: a width of 40.4 rounds to 40, and the added
    // pixel makes it 41.
    int idealWidth() const { return juce::roundToInt(font().getStringWidthFloat(text)) + 1; }

    void paint(juce::Graphics& g) override
    {
        g.setColour(juce::Colour(0xFFF4F4F4));
        g.setFont(font());
        g.drawText(text, getLocalBounds(), juce::Justification::centredLeft, false);
        const float baseline = static_cast<float>(getHeight()) * 0.5f + font().getAscent() * 0.5f + 1.5f;
        // As wide as the text, not the component, so the line doesn't run on when the link is
        // given more room.
        g.fillRect(0.0f, baseline, static_cast<float>(idealWidth()), 1.0f);
    }
    void mouseUp(const juce::MouseEvent& e) override
    {
        // The component that took the press also gets the release, wherever it happens, so letting
        // go outside the link cancels the tap.
        if (onTap != nullptr && ! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            onTap();
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        return keys.takePress(key, onTap != nullptr, [this] { onTap(); });
    }
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(
            *this,
            [this] {
                if (onTap != nullptr)
                    onTap();
            },
            juce::AccessibilityRole::hyperlink);
    }

private:
    juce::String text;
    std::function<void()> onTap;
    ui::ButtonKeys keys { *this };
};

} // namespace tramelo::widgets
