#pragma once

// The add menu's card, row and count badge: a stand-in under the kit's names
// until the kit's add menu lands.

#include "app/widgets/editor_glass_button.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tramelo::widgets
{
class EditorGroupingCountBadge;

// Its own namespace, so it links beside the kit's add menu of the same names.
inline namespace add_menu_standin
{

class EditorAddMenuCount : public juce::Component
{
public:
    EditorAddMenuCount(std::int64_t count, bool highlighted);
    ~EditorAddMenuCount() override;
    bool isHighlighted() const noexcept { return highlighted; }
    const juce::String& getLabel() const noexcept { return label; }
    float getPreferredWidth() const;
    void resized() override;

private:
    std::unique_ptr<EditorGroupingCountBadge> badge;
    juce::String label;
    bool highlighted;
};

class EditorAddMenuAction : public EditorGlassButton
{
public:
    struct Options
    {
        std::unique_ptr<juce::Component> icon;
        juce::String title, subtitle;
        std::unique_ptr<EditorAddMenuCount> count;
        std::function<void()> onTap;
        bool selected = false;
    };

    explicit EditorAddMenuAction(Options options);
    const juce::String& getTitleText() const noexcept { return title; }
    const juce::String& getSubtitleText() const noexcept { return subtitle; }
    EditorAddMenuCount* getCount() noexcept { return count; }

private:
    juce::String title, subtitle;
    EditorAddMenuCount* count = nullptr;
};

// The menu's glass card over its rows, with a 1-px line (white at 16 %,
// 16 px side margins) before every row but the first. Hidden when closed.
class EditorAddMenu : public juce::Component
{
public:
    struct Row
    {
        std::unique_ptr<juce::Component> view; // a tile, or a tile in its halo
        float sideMargin = 10.0f, topMargin = 6.0f, bottomMargin = 0.0f;
    };
    static constexpr float rowHeight = 52.0f;

    EditorAddMenu(bool visible, float width, float maxHeight, std::vector<Row> rows);
    float getContentHeight() const noexcept;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::vector<Row> rows;
    float maxHeight;
};

} // namespace add_menu_standin
} // namespace tramelo::widgets
