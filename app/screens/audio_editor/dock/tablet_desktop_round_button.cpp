/*
 * Makes the dock's 48 x 48 round glass button and supplies its tint.
 */
#include "app/screens/audio_editor/dock/tablet_desktop_round_button.h"

namespace tramelo
{

juce::Colour tabletDesktopRoundButtonTint(bool selected) noexcept
{
    // Blue at 60 % when selected, near-white at 50 % otherwise.
    return selected ? juce::Colour(0x990095FF) : juce::Colour(0x80F4F4F4);
}

std::unique_ptr<widgets::EditorBottomGlassControl> buildTabletDesktopRoundButton(bool selected, std::unique_ptr<juce::Component> child,
                                                                                 std::function<void()> onTap, const juce::String& label)
{
    widgets::EditorBottomGlassControl::Options o;
    o.label = label;
    o.onTap = std::move(onTap);
    o.width = 48.0f;
    o.height = 48.0f;
    o.ownGlass = true;
    // Worked out once, here. Whoever changes selected later must set the tint again, as
    // EditorDockView::update() does.
    o.glassColor = tabletDesktopRoundButtonTint(selected);
    o.selected = selected;
    return std::make_unique<widgets::EditorBottomGlassControl>(std::move(child), std::move(o));
}

} // namespace tramelo
