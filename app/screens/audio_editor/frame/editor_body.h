#pragma once

// The editor's body: the page content under the top popups and overlays. In
// the order they stack: the left panel's backdrop, the timeline under the
// top bar's band (in its tutorial halo), the right panel, the anchored layer
// (top control pill, add menu), the pitch editor's window, the top popups'
// tap-away region, the top bar, the timeline's scrollbar and the expanded
// chat history. Regions whose views come with their own work are empty
// slots that let the pointer through.

#include "app/screens/audio_editor/frame/editor_layout_spec.h"
#include "app/screens/audio_editor/timeline/audio_canvas_timeline.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioCanvasTimelineView;
class EditorHorizontalScrollbarOverlay;
class EditorLayerSlot;
class EditorTopBar;
class MixChangeHighlighter;

class EditorBody : public juce::Component
{
public:
    explicit EditorBody(MixChangeHighlighter& highlighter);
    ~EditorBody() override;

    // A full build: new layout values.
    void setLayout(const EditorFrameLayout& layout);
    const EditorFrameLayout& layout() const noexcept { return values; }
    // The timeline's description of this build.
    void showTimeline(AudioCanvasTimeline timeline);

    EditorTopBar& topBar() noexcept { return *bar; }
    AudioCanvasTimelineView& timeline() noexcept { return *timelineView; }
    // The editor's handle on the timeline, for its whole life.
    AudioCanvasTimelineController& timelineController() noexcept { return controller; }
    juce::Component& timelineArea() noexcept { return *timelineHalo; }
    EditorHorizontalScrollbarOverlay& horizontalScrollbar() noexcept { return *scrollbar; }
    // Where the right panel mounts: the reserved width and, while it is
    // shown, the 32 px gutter left of it that holds the edge handle.
    juce::Component& rightPanelSlot() noexcept;
    // Where the top control pill and the add menu mount.
    juce::Component& anchoredLayerSlot() noexcept;

    void resized() override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

private:
    MixChangeHighlighter& highlighter;
    EditorFrameLayout values;
    // Outlives the timeline view, which unbinds from it when it goes.
    AudioCanvasTimelineController controller;
    std::unique_ptr<juce::Component> backdrop;
    std::unique_ptr<AudioCanvasTimelineView> timelineView;
    std::unique_ptr<juce::Component> timelineHalo; // owns the timeline's slot
    std::unique_ptr<EditorLayerSlot> rightPanel, anchoredLayer, pitchLab, topPopupTapAway;
    std::unique_ptr<EditorTopBar> bar;
    std::unique_ptr<EditorHorizontalScrollbarOverlay> scrollbar;
    std::unique_ptr<EditorLayerSlot> chatHistory;
};

} // namespace tramelo
