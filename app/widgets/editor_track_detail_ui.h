#pragma once

// The expanded row detail: its glass background, tabs and the effect
// blocks' decoration.

#include "app/widgets/editor_panel_ui.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

// A box's fill, border, shadow and corners.
struct EditorDeviceDecoration
{
    juce::Colour fill;
    std::optional<juce::Colour> borderColour;
    float borderWidth = 0.0f;
    struct Shadow
    {
        juce::Colour colour;
        juce::Point<float> offset;
        float blur = 0.0f;
        bool operator==(const Shadow&) const = default;
    };
    std::optional<Shadow> shadow;
    float radius = 24.0f;
    bool operator==(const EditorDeviceDecoration&) const = default;

    void paint(juce::Graphics& g, juce::Rectangle<float> box) const;
};

struct EditorTrackDetailStyle
{
    static EditorDeviceDecoration deviceDecoration(std::optional<juce::Colour> accent, bool active, bool lifted, bool selected) noexcept;
};

// The detail's square glass background behind its content.
class EditorTrackDetailSurface : public juce::Component
{
public:
    explicit EditorTrackDetailSurface(std::unique_ptr<juce::Component> child);
    ~EditorTrackDetailSurface() override;
    void resized() override;

private:
    class Backdrop;
    std::unique_ptr<Backdrop> backdrop;
    std::unique_ptr<juce::Component> child;
};

// A tab of the row detail: icon and label on a panel action as wide as allowed.
class EditorTrackDetailTab : public EditorPanelAction
{
public:
    EditorTrackDetailTab(const juce::String& label, bool selected, std::function<void()> onTap, float height, ui::KitIcon icon);
    // With an icon of the outline set, from the assets.
    EditorTrackDetailTab(const juce::String& label, bool selected, std::function<void()> onTap, float height, const juce::String& iconAsset);

private:
    EditorTrackDetailTab(std::unique_ptr<juce::Component> content, const juce::String& label, bool selected, std::function<void()> onTap,
                         float height);
};

} // namespace tramelo::widgets
