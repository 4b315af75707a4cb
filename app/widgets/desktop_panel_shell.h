#pragma once

// A view as a floating window inside the desktop editor: placed by a saved
// layout of fractions within an area, moved by a band at its top, resized by
// its edges and corners, snapped to halves and thirds or made to fill the
// area from its menu. The shell owns only the live rectangle of a gesture;
// the host owns the layout and the fullscreen flag and hears every change
// once, at the end of the gesture.

#include "app/helpers/desktop_editor_prefs.h"
#include "app/ui/change_notifier.h"
#include "app/widgets/editor_popup_ui.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::ui
{
class PassThroughIgnorePointer;
}

namespace tramelo::widgets
{

class CachedShadow;

enum class DesktopPanelPreset
{
    topHalf,
    bottomHalf,
    leftHalf,
    leftThird,
    rightHalf,
    rightThird
};

struct DesktopPanelShadow
{
    juce::Colour colour;
    float blur = 0.0f, spread = 0.0f;
    juce::Point<float> offset;
};

class DesktopPanelShell : public juce::Component
{
public:
    enum class Edge
    {
        left,
        right,
        top,
        bottom,
        topLeft,
        topRight,
        bottomLeft,
        bottomRight
    };

    struct Params
    {
        juce::Rectangle<float> bounds; // in the parent's coordinates
        DesktopEditorWindowLayout layout;
        bool fullscreen = false;
        std::function<void(bool)> onFullscreenChanged;
        std::function<void(const DesktopEditorWindowLayout&)> onLayoutChanged;
        float minWidth = 0.0f, minHeight = 0.0f;
        float menuBandHeight = 0.0f;
        std::optional<float> dragBandHeight; // 10 when none
        float dragBandLeftInset = 22.0f, dragBandRightInset = 0.0f;
        std::vector<DesktopPanelShadow> shadows;
        float cornerRadius = 18.0f;
        float cornerHandleSize = 32.0f;
        std::function<void()> onResetDefault;
        bool passThrough = false;
        std::shared_ptr<const ui::ValueNotifier<bool>> passThroughNotifier;
    };

    static constexpr float edgeThickness = 14.0f;
    static constexpr float contentMargin = 8.0f;
    static constexpr float defaultDragBandHeight = 10.0f;

    // The editor's two soft window shadows.
    static std::vector<DesktopPanelShadow> standardShadows();

    // The window's content is the child; without it or any of the callbacks
    // (here or in a rebuild) the shell throws std::invalid_argument.
    DesktopPanelShell(std::unique_ptr<juce::Component> child, Params params);
    ~DesktopPanelShell() override;

    // A host rebuild: the live rectangle is placed again from a new layout,
    // bounds or fullscreen value, but never while a gesture runs.
    void update(Params params);
    const Params& getParams() const noexcept { return params; }
    juce::Component& getChild() noexcept { return *child; }

    // The rectangle shown now, in the parent's coordinates.
    juce::Rectangle<float> shownRect() const;
    bool isGestureRunning() const noexcept;
    std::optional<Edge> hoverEdge() const noexcept { return hoverResizeEdge; }
    // The part of the window, in its own coordinates, that moves it.
    juce::Rectangle<float> dragBandArea() const;
    // The resize handle of an edge or corner; none while fullscreen.
    juce::Component* handleFor(Edge edge) noexcept;
    // Opens the window's menu as a secondary click in the menu band does.
    void showPanelMenu(juce::Point<int> screenPosition);

    // The placement rules (the bounds may be smaller than the minimum size:
    // the window then takes the bounds' size in that dimension).
    static juce::Rectangle<float> clampRect(juce::Rectangle<float> r, juce::Rectangle<float> bounds, float minWidth, float minHeight);
    static juce::Rectangle<float> rectFromLayout(const DesktopEditorWindowLayout& l, juce::Rectangle<float> bounds, float minWidth, float minHeight);
    static DesktopEditorWindowLayout layoutFromRect(juce::Rectangle<float> r, juce::Rectangle<float> bounds);
    static juce::Rectangle<float> presetRect(DesktopPanelPreset preset, juce::Rectangle<float> bounds);
    static std::optional<Edge> resizeEdgeForLocalPosition(juce::Point<float> p, juce::Point<float> size, float cornerSize, bool fullscreen);
    static juce::MouseCursor cursorForEdge(std::optional<Edge> edge);

    void resized() override;
    // Heard from every part of the window: the menu band, the drag band and the hover edge.
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    enum class MenuAction
    {
        enterFullscreen,
        exitFullscreen,
        topHalf,
        bottomHalf,
        leftHalf,
        leftThird,
        rightHalf,
        rightThird,
        resetDefault
    };
    // Runs what a menu entry asks for.
    void runMenuAction(MenuAction action);
    // The menu's entries, dividers included (they cannot be chosen).
    static std::vector<EditorGlassMenuItem<MenuAction>> menuItems(bool fullscreen);

private:
    class Frame;
    class ResizeHandle;

    float cornerSize() const noexcept;
    void syncLiveRect();
    void place();
    void beginDrag(juce::Point<float> global);
    void updateDrag(juce::Point<float> global);
    void endDrag();
    void beginResize(Edge edge, juce::Point<float> global);
    void updateResize(juce::Point<float> global);
    void endResize();
    void commitLiveRect();
    void updateHoverResizeEdge(juce::Point<float> local);
    void clearHoverResizeEdge();
    void applyPreset(DesktopPanelPreset preset);
    void rebuildShadows();

    Params params;
    std::unique_ptr<juce::Component> child;
    std::unique_ptr<Frame> frame;
    std::unique_ptr<ui::PassThroughIgnorePointer> passThrough;
    std::vector<std::unique_ptr<ResizeHandle>> handles;
    std::vector<std::unique_ptr<CachedShadow>> shadowPainters;

    std::optional<juce::Rectangle<float>> liveRect;
    std::optional<juce::Rectangle<float>> gestureStartRect;
    std::optional<juce::Point<float>> gestureStartPointer;
    std::optional<Edge> activeResizeEdge;
    std::optional<Edge> hoverResizeEdge;
    bool dragging = false;
};

} // namespace tramelo::widgets
