#pragma once

// The right DAW panel's views: the frame (edge handle, glass surface,
// header with the tab selector, body, master meter footer), the mixer
// cards and the selected-row inspector. The panel is kept across the
// editor's refreshes: a refresh rebuilds only the part whose content
// changed (the header when the tab or width did, the body when its key or
// its rows did) and otherwise updates values in place, so a handle drag or
// a slider gesture keeps its component. Meter updates reach the cards'
// meters and readouts directly and repaint only them.

#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/ui/animation_controller.h"
#include "app/ui/change_notifier.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class AudioEditorScreenState2;
class EditorRightPanel;
class MixChangeHighlighter;

// The header row's sizes for the panel width W and the available width A.
struct RightPanelHeaderLayout
{
    bool compact = false;
    double gap = 10.0;
    double exportSize = 48.0;
    double selectorWidth = 0.0;
    bool showsSelector = false;
};
RightPanelHeaderLayout rightPanelHeaderLayout(double panelWidth, double available);

// The tab selector ("Track", "FX", "Mix") of the panel's header and of the
// top bar while the panel is collapsed.
std::unique_ptr<juce::Component> buildTabletRightPanelSelector(EditorRightPanel& panel, double width);

// The tab-shaped grip on the panel's left edge: a drag sideways resizes the
// panel, a tap collapses it. Pointer positions go to the area as global ones.
class RightPanelEdgeHandle : public juce::Component
{
public:
    static constexpr float width = 46.0f, height = 90.0f;

    struct Hooks
    {
        std::function<void(EditorPointerPosition)> down, move;
        std::function<void()> up, cancel;
    };

    explicit RightPanelEdgeHandle(Hooks hooks);

    // Repaints only when the flag changes.
    void setDragging(bool dragging);
    bool dragging() const noexcept { return isDragging; }
    // The tab's box: 34 x 76, 35 x 78 while dragging (its size eases over
    // the panel's transition), at the left, centred.
    juce::Rectangle<float> tabBounds() const;
    // The tab's outline for a w x h painting area.
    static juce::Path tabPath(float w, float h);

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    Hooks hooks;
    bool isDragging = false;
    ui::AnimationController grow;
    juce::Path outline;
    juce::Rectangle<float> outlineFor;
};

class RightDawPanel : public juce::Component
{
public:
    static constexpr float gutter = 32.0f;

    RightDawPanel(AudioEditorScreenState2& state, MixChangeHighlighter& highlighter);
    ~RightDawPanel() override;

    // Reads the state: collapsed, nothing is shown; otherwise the panel is
    // W + 32 wide for the window width.
    void refresh(double layoutWidth);

    RightPanelEdgeHandle* handle() const noexcept { return edgeHandle.get(); }
    juce::Component* header() const noexcept { return headerRow.get(); }
    juce::Component* body() const noexcept { return currentBody.get(); }
    juce::Component* footer() const noexcept { return footerView.get(); }
    const std::string& bodyKey() const noexcept { return shownKey; }
    int bodyBuilds() const noexcept { return bodyBuildCount; }

    void resized() override;

private:
    class Column;
    struct BodySignature;
    std::unique_ptr<juce::Component> buildBody();
    void rebuildHeader();
    void rebuildFooter();
    void swapBody(std::unique_ptr<juce::Component> next);
    void fadeInLaidOutBody();

    AudioEditorScreenState2& state;
    EditorRightPanel& area;
    MixChangeHighlighter& highlighter;
    double layoutWidth = 0.0;
    double panelWidth = 0.0;
    std::unique_ptr<RightPanelEdgeHandle> edgeHandle;
    std::unique_ptr<juce::Component> surface;
    Column* column = nullptr;
    std::unique_ptr<juce::Component> headerRow, currentBody, footerView;
    std::optional<int> headerSelection;
    double headerWidth = -1.0;
    bool headerExportActive = false;
    bool footerExpanded = false;
    // The instance of the meter bus the footer follows.
    std::uint64_t footerBus = 0;
    std::string shownKey;
    std::unique_ptr<BodySignature> shownSignature;
    int bodyBuildCount = 0;
    bool bodyFadePending = false;
};

} // namespace tramelo
