#pragma once

// The glass controls of the editor's bottom bar and chat bar, the chat
// bar's geometry and motion, and the editor's small layout utilities.

#include "app/ui/global_key.h"
#include "app/ui/kit_icon.h"
#include "app/ui/pass_through_ignore_pointer.h"
#include "app/ui/window_drag_exclusion.h"
#include "app/widgets/editor_glass_button.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

// Controls whose area never starts a window drag, and the pointer barrier
// that lets presses fall through: the kit's own.
using EditorWindowDragExclusion = ui::WindowDragExclusion;
using PassThroughIgnorePointer = ui::PassThroughIgnorePointer;

// The bottom bar's glass: the editor glass in the tint, rounded.
class EditorBottomGlassSurface : public juce::Component
{
public:
    EditorBottomGlassSurface(std::unique_ptr<juce::Component> child, juce::Colour tint, float radius = 24.0f);

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> child;
    juce::Colour tint;
    float radius;
};

// A button of the bottom transport and the chat bar. Without onTap it is
// disabled and ignores long presses and secondary clicks as well.
class EditorBottomGlassControl : public EditorGlassButton
{
public:
    struct Options
    {
        juce::String label;
        std::function<void()> onTap;
        std::optional<float> width;
        float height = 48.0f;
        juce::Colour glassColor { 0x80F4F4F4 };
        bool ownGlass = false;
        bool selected = false;
        bool showTooltip = false;
        std::function<void()> onLongPress, onSecondaryTap;
    };

    static constexpr float radius = 24.0f;

    EditorBottomGlassControl(std::unique_ptr<juce::Component> child, Options options);
    void update(Options options);
    const Options& getOptions() const noexcept { return options; }

private:
    Options options;
};

enum class EditorBottomIconKind
{
    undo,
    redo,
    restart,
    play,
    record,
    metronome,
    loop,
    add
};

// An image of the bottom bar, drawn in its own colours, turned and shifted
// as its kind asks; it takes its turned size and is hidden from accessibility.
class EditorBottomIcon : public juce::Component
{
public:
    struct Spec
    {
        const char* imageName;
        float width, height;
        int quarterTurns; // clockwise
        float shiftX;
    };

    explicit EditorBottomIcon(EditorBottomIconKind kind);

    static Spec specOf(EditorBottomIconKind kind) noexcept;
    static juce::String assetPath(EditorBottomIconKind kind);
    // The size it occupies: the turned image's.
    static juce::Point<float> occupiedSize(EditorBottomIconKind kind) noexcept;

    EditorBottomIconKind getKind() const noexcept { return kind; }
    void paint(juce::Graphics& g) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    EditorBottomIconKind kind;
    std::unique_ptr<juce::Drawable> image;
};

// A glyph of the transport, at a size in a colour.
class EditorTransportIcon : public ui::KitIconView
{
public:
    EditorTransportIcon(ui::KitIcon icon, float size, juce::Colour colour) : KitIconView(icon, size, colour) {}
};

// The chat bar expanded from its collapsed box: it grows only to the right,
// up to the right limit, never narrower than collapsed nor wider than the
// larger of the maximum width and the collapsed width.
juce::Rectangle<float> editorExpandedChatBarRect(juce::Rectangle<float> collapsed, float rightLimit, float maxWidth) noexcept;

// The chat panel's moves: 190 ms, none with reduced motion.
int editorChatPositionDuration() noexcept;

// An output sample rate for people: "999 Hz", "48 kHz", "44.1 kHz".
juce::String formatDawSampleRate(int rateHz);

// Holds an overlay that points at controls elsewhere in the window. After
// each of its builds it checks, after the frame, where those controls are;
// when that changed it builds the overlay again, and so on until they stay.
class EditorOverlayAnchorLayout : public juce::Component
{
public:
    using Builder = std::function<std::unique_ptr<juce::Component>(juce::Component& context)>;

    EditorOverlayAnchorLayout(std::vector<ui::GlobalKey> anchorKeys, Builder builder, bool active);
    ~EditorOverlayAnchorLayout() override;

    void setActive(bool active);
    // Builds the overlay again (as a change of the caller's data does).
    void rebuild();

    const std::vector<std::optional<juce::Rectangle<float>>>& getLastRects() const noexcept { return lastRects; }
    int getBuildCount() const noexcept { return builds; }
    juce::Component* getOverlay() noexcept { return overlay.get(); }

    void resized() override;

private:
    void check();

    std::vector<ui::GlobalKey> anchorKeys;
    Builder builder;
    bool active;
    std::unique_ptr<juce::Component> overlay;
    std::vector<std::optional<juce::Rectangle<float>>> lastRects;
    bool checkScheduled = false;
    int builds = 0;
};

} // namespace tramelo::widgets
