#pragma once

// The dock's round button: 48 x 48 glass, tinted blue when selected and
// white at half otherwise, marked selected for assistive readers. Its label
// is what they read; it shows no tooltip. A click leaves the keys where they
// were.

#include "app/widgets/editor_bottom_ui.h"

#include <functional>
#include <memory>

namespace tramelo
{

juce::Colour tabletDesktopRoundButtonTint(bool selected) noexcept;

std::unique_ptr<widgets::EditorBottomGlassControl> buildTabletDesktopRoundButton(bool selected, std::unique_ptr<juce::Component> child,
                                                                                 std::function<void()> onTap, const juce::String& label);

} // namespace tramelo
