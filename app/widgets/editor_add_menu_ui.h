#pragma once

// The floating card the editor's add button opens, and its rows. The views
// hold no project data: the editor passes translated texts, the icon, the
// count and the action of each row.

#include "app/ui/animation_controller.h"
#include "app/ui/kit_text.h"
#include "app/ui/preferred_height.h"
#include "app/widgets/editor_chrome_icon.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_panel_ui.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

class EditorPopupSurface;

// The card: exactly the width, at most the maximum height, the content
// scrolling without scroll bars when taller. It materialises from its
// bottom-right corner and shrinks back into it; while not visible it takes
// no pointer input and is out of focus traversal and the accessibility tree.
class EditorAddMenu : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        bool visible = false;
        float width = 288.0f;
        float maxHeight = 0.0f;
    };

    static constexpr int transitionMs = 160;
    static constexpr float radius = 24.0f;
    static constexpr float innerMargin = 1.0f;

    EditorAddMenu(std::unique_ptr<juce::Component> content, Options options);
    ~EditorAddMenu() override;

    // A rebuild by the editor; a change of visible plays the transition.
    void update(Options options);
    bool isMenuVisible() const noexcept { return options.visible; }
    // How far the card has materialised: 0 gone, 1 settled.
    float transitionValue() const noexcept { return transition.value(); }
    juce::Component& getContent() noexcept { return *content; }
    // The card's place in the view: its size, against the bottom-right corner.
    juce::Rectangle<int> cardBounds() const;

    float getPreferredHeight(float width) const override;
    bool hitTest(int x, int y) override;
    void resized() override;

private:
    void applyTransition();
    float cardHeight() const;

    Options options;
    juce::Component* content = nullptr;
    std::unique_ptr<EditorPopupSurface> card;
    ui::AnimationController transition;
};

// The count badge of a row: the grouping count badge at the menu's size.
class EditorAddMenuCount : public EditorGroupingCountBadge
{
public:
    struct Value
    {
        int count = 0;
        bool highlighted = false;
        bool operator==(const Value&) const = default;
    };

    explicit EditorAddMenuCount(Value value);

    void update(Value value);
    const Value& getValue() const noexcept { return value; }

private:
    static Options badgeOptions(Value v);
    Value value;
};

// One row of the add menu: a transparent glass button over the whole row
// with the icon, the title, an optional subtitle and an optional count;
// selected rows are filled near-white with blue content.
class EditorAddMenuAction : public juce::Component, public ui::PreferredHeight
{
public:
    struct Options
    {
        EditorChromeIcon icon = EditorChromeIcon::musicNote;
        juce::String title;
        std::optional<juce::String> subtitle;
        std::optional<EditorAddMenuCount::Value> count;
        std::function<void()> onTap;
        bool selected = false;
        float horizontalMargin = 0.0f, topMargin = 0.0f, bottomMargin = 0.0f;
    };

    static constexpr float iconSize = 19.0f;
    static constexpr float radius = 18.0f;
    static constexpr int fillChangeMs = 160;
    static inline const juce::Colour selectedFill { 0xCCF4F4F4 };

    explicit EditorAddMenuAction(Options options);
    ~EditorAddMenuAction() override;

    // A rebuild by the editor: the selection fill changes over 160 ms.
    void update(Options options);
    const Options& getOptions() const noexcept { return options; }
    EditorGlassButton& getButton() noexcept { return *button; }
    // Blue when selected, near-white otherwise.
    static juce::Colour contentColourFor(bool selected) noexcept;

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    class Row;
    EditorGlassButton::Look lookFor(const Options& o) const;

    Options options;
    Row* row = nullptr;
    std::unique_ptr<EditorGlassButton> button;
};

} // namespace tramelo::widgets
