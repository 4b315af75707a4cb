#pragma once

// The small views the editor's top bar is built from. They keep no state:
// the editor passes translated texts, values and callbacks.

#include "app/helpers/mix_change_highlighter.h"
#include "app/ui/animation_controller.h"
#include "app/ui/corner_path.h"
#include "app/ui/global_key.h"
#include "app/widgets/editor_glass_button.h"
#include "app/widgets/editor_popup_ui.h"
#include "app/widgets/kept_canvas_picture.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

struct EditorToolbarStyle
{
    // The height of the top bar's glass surfaces at the user's text scale.
    static float surfaceHeight(float textScale) noexcept;
};

// A glass bar of the top bar: the editor glass tinted F4 white at fillAlpha.
class EditorToolbarSurface : public juce::Component
{
public:
    EditorToolbarSurface(std::unique_ptr<juce::Component> child, float fillAlpha = 0.2f, float radius = 24.0f);

    juce::Component& getChild() noexcept { return *child; }
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    float fillAlpha, radius;
};

// A toolbar button: filled glass, or transparent, with a long press.
class EditorToolbarAction : public EditorGlassButton
{
public:
    struct Options
    {
        juce::String tooltip, identifier;
        std::function<void()> onTap, onLongPress;
        float width = 48.0f, height = 48.0f, radius = 24.0f;
        bool transparent = false;
    };

    EditorToolbarAction(std::unique_ptr<juce::Component> child, Options options);
    const Options& getOptions() const noexcept { return options; }

private:
    Options options;
};

// A round toolbar button in a square tap area; while active its icon turns
// editor blue over a light highlight.
class EditorToolbarCircle : public juce::Component
{
public:
    struct Options
    {
        juce::String tooltip, identifier;
        std::function<void()> onTap; // required
        float size = 48.0f;
        bool active = false;
        std::optional<float> extent;
    };

    static constexpr int highlightMs = 160;

    EditorToolbarCircle(std::unique_ptr<juce::Component> icon, Options options);
    ~EditorToolbarCircle() override;

    void update(Options options);
    const Options& getOptions() const noexcept { return options; }
    float highlightOpacity() const noexcept { return highlight.value(); }
    juce::Component& getIcon() noexcept { return *icon; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseUp(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void recolourIcon();
    std::unique_ptr<juce::Component> icon;
    Options options;
    ui::AnimationController highlight;
    std::optional<juce::Colour> ownColour;
};

// A segment of a toolbar row: transparent glass with a highlight box.
class EditorToolbarSegment : public EditorGlassButton
{
public:
    struct Options
    {
        juce::String tooltip;
        std::function<void()> onTap;
        float width = 48.0f, height = 48.0f;
        bool active = false;
        ui::CornerRadii borderRadius; // of the highlight
        float radius = 12.0f;
        float inset = 0.0f;
        std::optional<ui::EdgeInsets> margin;
    };

    EditorToolbarSegment(std::unique_ptr<juce::Component> child, Options options);
    const Options& getOptions() const noexcept { return options; }
    void paint(juce::Graphics& g) override;

private:
    Options options;
};

// The line between toolbar segments: 1 x 32, white at 16 %.
class EditorToolbarDivider : public juce::Component
{
public:
    static constexpr float height = 32.0f;
    EditorToolbarDivider();
    void paint(juce::Graphics& g) override;
};

// The line between editing tools: 1 x 27.5, white at 16 %.
class EditorEditingToolsDivider : public EditorToolbarDivider
{
public:
    static constexpr float height = 27.5f;
    EditorEditingToolsDivider();
};

// The editing tools' row, clipped to its box.
class EditorEditingToolsSurface : public juce::Component
{
public:
    explicit EditorEditingToolsSurface(std::unique_ptr<juce::Component> child);
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
};

// The three-way side-panel switch of the tablet layout.
class EditorToolbarPanelTabs : public juce::Component
{
public:
    static constexpr float height = 48.0f;

    // onSelected is required: the tabs are always shown.
    EditorToolbarPanelTabs(float width, std::array<juce::String, 3> labels, std::optional<int> selectedIndex, std::function<void(int)> onSelected);

    // "Hide <label> panel" for the selected tab, "Show <label> panel" otherwise.
    static juce::String tooltipFor(const juce::String& label, bool selected);
    EditorToolbarSegment& getSegment(int index) noexcept { return *segments[static_cast<std::size_t>(index)]; }
    void resized() override;

private:
    std::unique_ptr<EditorToolbarSurface> surface;
    std::array<EditorToolbarSegment*, 3> segments {};
    std::array<EditorToolbarDivider*, 2> dividers {};
};

// A two-line read-out of the tempo pill: the value over its caption.
class EditorToolbarValue : public juce::Component
{
public:
    struct Options
    {
        juce::String value, caption;
        float width = 72.0f, height = 48.0f, valueSize = 18.0f, captionSize = 10.5f;
    };

    explicit EditorToolbarValue(Options options);
    const Options& getOptions() const noexcept { return options; }
    // Repaints its own layer, and only when a text changed.
    void setTexts(const juce::String& value, const juce::String& caption);
    void paint(juce::Graphics& g) override;

private:
    void updateTitle();

    Options options;
};

// The tempo pill and the master visualiser side by side; compact under 376.
class EditorToolbarMonitorGroup : public juce::Component
{
public:
    using SlotBuilder = std::function<std::unique_ptr<juce::Component>(bool compact, float slotWidth)>;

    EditorToolbarMonitorGroup(bool compact, SlotBuilder slotBuilder, std::unique_ptr<juce::Component> visualizer, float height);

    static bool isCompact(bool compact, float width) noexcept { return compact || width < 376.0f; }
    static float slotWidth(bool compact) noexcept { return compact ? 220.0f : 292.0f; }
    static float gap(bool compact) noexcept { return compact ? 6.0f : 12.0f; }
    static bool showsVisualizer(bool compact, float width) noexcept;

    juce::Component* getSlot() noexcept { return slot.get(); }
    juce::Component& getVisualizer() noexcept { return *visualizer; }
    void resized() override;

private:
    bool compact;
    SlotBuilder slotBuilder;
    std::unique_ptr<juce::Component> slot, visualizer;
    std::optional<bool> builtCompact;
};

// The painted visualiser on a toolbar surface of radius 14. The picture
// changes at every frame while a project plays; the glass under it is drawn
// once per size into a kept picture, copied under each new frame.
class EditorVisualizerSurface : public EditorToolbarSurface
{
public:
    explicit EditorVisualizerSurface(std::unique_ptr<juce::Component> child) : EditorToolbarSurface(std::move(child), 0.2f, 14.0f) {}
    void paint(juce::Graphics& g) override;

private:
    // Kept per size in the screen's pixels and per density.
    KeptCanvasPicture<float> glass { juce::Image::ARGB };
};

// The top bar's leading area: the builder's content at the full width.
class EditorLeadingHeader : public juce::Component
{
public:
    EditorLeadingHeader(float width, float height, std::function<std::unique_ptr<juce::Component>(float availableWidth)> builder);
    void resized() override;

private:
    std::unique_ptr<juce::Component> content;
};

// An SVG image of the editor, drawn at a size and offset; a tint recolours
// its white strokes and fills.
class EditorAssetIcon : public juce::Component
{
public:
    EditorAssetIcon(const juce::String& assetPath, float width, float height, juce::Point<float> offset = {});
    void setTint(std::optional<juce::Colour> tint);
    std::optional<juce::Colour> getTint() const noexcept { return tint; }
    void paint(juce::Graphics& g) override;

private:
    std::unique_ptr<juce::Drawable> original, shown;
    float width, height;
    juce::Point<float> offset;
    std::optional<juce::Colour> tint;
};

// The back button and the project's title bar with its settings button.
class EditorProjectHeader : public juce::Component
{
public:
    struct Options
    {
        juce::String projectName, backTooltip, settingsTooltip;
        // onBack is required (the Back circle is always shown); onSettings is optional.
        std::function<void()> onBack, onSettings;
        float width = 300.0f, height = 48.0f;
        bool compact = false;
        juce::String backKey;
        ui::GlobalKey settingsKey;
    };

    EditorProjectHeader(Options options, MixChangeHighlighter& highlighter);

    static bool isCompact(bool compact, float width) noexcept { return compact || width < 236.0f; }
    static int titleMaxLines(bool compact) noexcept { return compact ? 4 : 2; }

    EditorToolbarCircle& getBackButton() noexcept { return *back; }
    // Renames the title in place: Back and the settings button stay the same
    // components, so a press on one of them that is under way still lands.
    void setProjectName(const juce::String& name);
    // Only with an on-settings: without one the header has no settings button.
    bool hasSettingsButton() const noexcept { return settings != nullptr; }
    EditorToolbarAction& getSettingsButton() noexcept { return *settings; }
    juce::Component& getTitleSection() noexcept { return *title; }
    void resized() override;

private:
    Options options;
    std::unique_ptr<EditorToolbarCircle> back;
    std::unique_ptr<EditorToolbarSurface> bar;
    juce::Component* title = nullptr;
    EditorToolbarAction* settings = nullptr;
};

// The grid of time-signature choices: as many 48 wide columns as fit.
class EditorTimeSignatureChoices : public juce::Component
{
public:
    static constexpr float cell = 48.0f, runSpacing = 6.0f;

    explicit EditorTimeSignatureChoices(std::vector<std::unique_ptr<juce::Component>> children);

    static int columns(float width, int count) noexcept;
    static float spacing(float width, int columns) noexcept;
    void resized() override;

private:
    std::vector<std::unique_ptr<juce::Component>> children;
};

// One metre of the tempo panel: a 48 x 44 popup button.
class EditorTimeSignatureChoice : public EditorPopupButton
{
public:
    EditorTimeSignatureChoice(const juce::String& label, const juce::String& semanticsLabel, bool selected, std::function<void()> onTap);
};

} // namespace tramelo::widgets
