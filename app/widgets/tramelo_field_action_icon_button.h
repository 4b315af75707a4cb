#pragma once

#include "app/ui/auth_pictures.h"
#include "app/ui/button_keys.h"
#include "app/ui/press_accessibility.h"
#include "app/ui/tap.h"
#include "app/ui/tr.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// A 40 x 40 icon button for the end of a field: the picture of the asset,
// iconWidth wide and 20 high, moved by the offset; 45 % opacity and inactive
// without an action. The tooltip goes to accessibility only.
class TrameloFieldActionIconButton final : public juce::Component
{
public:
    static constexpr int size = 40;

    TrameloFieldActionIconButton(const juce::String& assetPath, juce::String tooltip, std::function<void()> onPressed,
                                 float iconWidth = 20.0f, juce::Point<float> offset = {}, float iconHeight = 20.0f)
        : picture(ui::authPictureForAsset(assetPath), { iconWidth, iconHeight }, offset)
    {
        setTitle(tooltip);
        setAccessible(true);
        addAndMakeVisible(picture);
        setSize(size, size);
        setAction(std::move(onPressed));
    }

    void setAction(std::function<void()> action)
    {
        onPressed = std::move(action);
        // A Tab stop only while it acts; readers hear it disabled while it does not.
        setWantsKeyboardFocus(onPressed != nullptr);
        setEnabled(onPressed != nullptr);
        setAlpha(onPressed != nullptr ? 1.0f : 0.45f);
        setMouseCursor(onPressed != nullptr ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    }
    void setPicture(const juce::String& assetPath) { picture.setPicture(ui::authPictureForAsset(assetPath)); }
    std::optional<ui::AuthPicture> getPicture() const noexcept { return picture.getPicture(); }
    bool isActive() const noexcept { return onPressed != nullptr; }

    void resized() override { picture.setBounds(getLocalBounds()); }
    void mouseUp(const juce::MouseEvent& e) override
    {
        if (onPressed != nullptr && ! ui::isSecondaryClick(e) && getLocalBounds().contains(e.getPosition()))
            onPressed();
    }
    bool keyPressed(const juce::KeyPress& key) override
    {
        return keys.takePress(key, onPressed != nullptr, [this] { onPressed(); });
    }
    void focusGained(FocusChangeType) override { keys.focusGained(); }
    // Readers press it as a tap does.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return ui::pressAccessibilityHandler(*this, [this] {
            if (onPressed != nullptr)
                onPressed();
        });
    }

private:
    ui::AuthPictureView picture;
    std::function<void()> onPressed;
    ui::ButtonKeys keys { *this };
};

// What a press on a password field's eye button does now, which is all a
// reader learns of it: the picture alone says nothing.
inline juce::String passwordEyeTitle(bool passwordHidden)
{
    return ui::tr(passwordHidden ? "Show password" : "Hide password");
}

} // namespace tramelo::widgets
