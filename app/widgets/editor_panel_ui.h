#pragma once

// The compact glass controls of the editor's side panels, effect chains,
// parameter pages, chat header and browsers. Callers pass translated texts,
// values and callbacks; the views keep no state of their own.

#include "app/ui/animation_controller.h"
#include "app/ui/edge_insets.h"
#include "app/ui/frosted_backdrop.h"
#include "app/ui/kit_icon.h"
#include "app/ui/kit_text.h"
#include "app/widgets/cached_shadow.h"
#include "app/widgets/editor_control_density.h"
#include "app/widgets/editor_glass_button.h"

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

// A rounded box fill, as the panels draw their sections, with an optional
// 1 px border inside the edge.
struct EditorBoxDecoration
{
    juce::Colour fill;
    float radius = 0.0f;
    std::optional<juce::Colour> border {};
    bool operator==(const EditorBoxDecoration&) const = default;
    void paint(juce::Graphics& g, juce::Rectangle<float> box) const;
};

struct EditorPanelStyle
{
    static constexpr int standardMs = 160;

    // The chrome's short transition: 160 ms, none with reduced motion.
    static int duration() noexcept;
    // 0xFF092135 at 32 %, or blended 12 % toward the accent at 40 %.
    static EditorBoxDecoration sectionDecoration(std::optional<juce::Colour> accent = std::nullopt, float radius = 16.0f);
    // Black at 16 %.
    static EditorBoxDecoration insetDecoration(float radius = 10.0f);
};

// The panel button: a plain fill that blends between its states (light
// with blue content when selected, blue when primary, faint white
// otherwise) in a transparent glass button; disabled without onTap.
class EditorPanelAction : public EditorGlassButton
{
public:
    struct Options
    {
        juce::String label;
        std::function<void()> onTap;
        std::optional<float> width;
        float height = 38.0f;
        float radius = 12.0f;
        bool selected = false;
        bool primary = false;
        // Hovering shows the label; otherwise it only reaches accessibility.
        bool showTooltip = false;
    };

    EditorPanelAction(std::unique_ptr<juce::Component> child, Options options);
    EditorPanelAction(const juce::String& caption, Options options);

    static juce::Colour fillColour(bool selected, bool primary) noexcept;
    // 12 px, semibold.
    static ui::KitText::Style textStyle();

    void update(Options options);
    const Options& getOptions() const noexcept { return options; }
    float getPreferredWidth() const;
    float getPreferredHeight(float width) const override;

private:
    static Look lookFor(const Options& o);
    void applyLabel();
    Options options;
};

// Two panel views side by side with 8 between, or stacked when the width is
// under 240 at the user's text scale.
class EditorPanelActionPair : public juce::Component, public ui::PreferredHeight
{
public:
    static constexpr float gap = 8.0f, shareWidth = 240.0f;

    EditorPanelActionPair(std::unique_ptr<juce::Component> first, std::unique_ptr<juce::Component> second);

    static bool sharesRow(float width, float textScale) noexcept;

    float getPreferredHeight(float width) const override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> first, second;
};

// The master meter tile of the right panel: title, value and a chevron over
// the meter; a tap or a vertical drag (up while collapsed, down while
// expanded) toggles it.
class EditorPanelMasterMeter : public juce::Component
{
public:
    struct Options
    {
        juce::String title, label, valueText;
        juce::Colour valueColour { 0xFFF4F4F4 };
        bool expanded = false;
        std::function<void()> onToggle;
    };

    static constexpr float tileHeight = 94.0f;

    EditorPanelMasterMeter(std::unique_ptr<juce::Component> meter, Options options);
    ~EditorPanelMasterMeter() override;

    void update(Options options);
    // One drag update moving by dy (up is negative); whether it toggled the tile.
    bool dragBy(float dy);
    EditorPanelAction& getTile() noexcept { return *tile; }

    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class Body;
    Options options;
    Body* body = nullptr;
    std::unique_ptr<EditorPanelAction> tile;
    float lastDragY = 0.0f;
    // A drag of the press under way toggled the tile: its release is no tap.
    bool toggledByDrag = false;
};

// The right panel's background: a blue-to-white glass behind the panel's
// column, rounded on its left only, with a soft shadow.
class EditorRightPanelSurface : public juce::Component
{
public:
    static constexpr float radius = 34.0f;

    explicit EditorRightPanelSurface(std::unique_ptr<juce::Component> child);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    // Its meters repaint a few pixels many times a second; the shadow's blur is kept.
    CachedPathShadow shadow { juce::DropShadow(juce::Colours::black.withAlpha(0.25f), 15, {}) };
};

// The compact control of effect and parameter rows.
class EditorEffectControl : public EditorGlassButton
{
public:
    struct Options
    {
        juce::String label;
        std::function<void()> onTap;
        std::optional<float> width, height;
        float radius = 10.0f;
        ui::EdgeInsets padding;
        bool selected = false;
        bool filled = false;
    };

    EditorEffectControl(std::unique_ptr<juce::Component> child, Options options);

    static juce::Colour fillColour(bool selected, bool filled) noexcept;
    void update(Options options);
    const Options& getOptions() const noexcept { return options; }
    float getPreferredHeight(float width) const override;

private:
    static Look lookFor(const Options& o);
    Options options;
};

// An effect menu that materialises from its top right when opened; while
// closed (its hide animation included) it takes no presses, no focus and
// is hidden from accessibility. Its glass cannot blur what lies under it, so
// it draws what lies under its card frosted beneath the card, taken anew
// each time it opens.
class EditorEffectMenuReveal : public juce::Component
{
public:
    EditorEffectMenuReveal(std::unique_ptr<juce::Component> child, float width, float cornerRadius);

    void setOpen(bool open);
    bool isOpen() const noexcept { return open; }
    float getValue() const noexcept { return animation.value(); }

    void resized() override;
    void paint(juce::Graphics& g) override;

private:
    void apply();
    std::unique_ptr<juce::Component> child;
    float width, cornerRadius;
    bool open = false;
    ui::AnimationController animation;
    ui::FrostedBackdrop frost { ui::FrostedBackdrop::editorGlassRadius };
};

// The small button of parameter pages: a label for hovering and
// accessibility, always tappable, its content in 12 px tabular text or 15 px icons.
class EditorParameterAction : public EditorGlassButton
{
public:
    struct Options
    {
        juce::String tooltip;
        std::function<void()> onTap;
        float width = 28.0f, height = 28.0f, radius = 8.0f;
        bool filled = false;
    };

    EditorParameterAction(std::unique_ptr<juce::Component> child, Options options);
    static ui::KitText::Style textStyle();

    const Options& getOptions() const noexcept { return options; }

private:
    Options options;
};

// A pill with a count: light with a blue label when highlighted, faint
// with a dimmed label otherwise; its colours blend over 120 ms.
class EditorGroupingCountBadge : public juce::Component
{
public:
    struct Options
    {
        juce::String label;
        bool highlighted = false;
        float minWidth = 30.0f, height = 24.0f, horizontalPadding = 9.0f, fontSize = 12.0f;
    };

    static constexpr int blendMs = 120;

    explicit EditorGroupingCountBadge(Options options);

    void update(Options options);
    float getPreferredWidth() const;
    juce::Colour currentFill() const;
    juce::Colour currentLabelColour() const;
    static juce::Colour fillFor(bool highlighted) noexcept;
    static juce::Colour labelFor(bool highlighted) noexcept;

    void paint(juce::Graphics& g) override;

private:
    Options options;
    bool from = false;
    ui::AnimationController blend;
};

} // namespace tramelo::widgets
