#pragma once

// The two menus the editor's top bar opens on the timeline: the tool menu
// (the tools, then "Foreground grid") and the quantize menu ("Auto" and the
// presets). What they list, how wide they are and where they open; the
// timeline's state shows them and applies the choice.

#include "app/l10n/l10n_context.h"
#include "app/screens/audio_timeline_pro/timeline_tools.h"
#include "app/widgets/editor_popup_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo::timeline_menus
{

constexpr float itemHeight = 44.0f;
constexpr float dividerHeight = 8.0f;
constexpr float toolMenuMinWidth = 176.0f;
constexpr float quantizeMenuMinWidth = 96.0f;
constexpr float toolIconSize = 16.0f;
// The tool menu's values: a tool's value name, or this.
inline constexpr const char* toggleForegroundGrid = "toggle_foreground_grid";
// The quantize menu's value of "Auto"; the presets answer their divisions.
constexpr std::int64_t quantizeAuto = 0;

// As wide as the anchor, at least 176 px (176 without an anchor width).
float toolMenuWidth(std::optional<float> anchorWidth) noexcept;
// "Auto" at 14 px in the application's font, plus 56, at least 96.
float quantizeMenuWidth(const juce::String& autoLabel);
// The menu's top left at the anchor's bottom left, in the overlay.
widgets::EditorMenuPosition positionBelow(juce::Rectangle<float> anchorInOverlay, juce::Point<float> overlaySize) noexcept;

// All six tools while the project may change, else Select and Comment; a
// divider; "Foreground grid". Comment only with comments to place.
std::vector<widgets::EditorGlassMenuItem<std::string>> toolMenuItems(const TimelineTools& tools, bool projectMutable, bool commentsAvailable, bool paintAvailable,
                                                                     const L10nContext& l10n);
std::vector<widgets::EditorGlassMenuItem<std::int64_t>> quantizeMenuItems(const TimelineTools& tools, const L10nContext& l10n);
// The tool menu's 16 px icon; Select's is mirrored left to right.
std::unique_ptr<juce::Component> buildToolIcon(TimelineTool tool, juce::Colour colour);
// The outline glyph for a published icon id; empty for an unknown one.
juce::String assetForIconId(const std::string& iconId);

} // namespace tramelo::timeline_menus
