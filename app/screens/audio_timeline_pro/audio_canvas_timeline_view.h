#pragma once

// The arrangement timeline's view: owns the timeline's state for as long as
// it is shown, hands it each new description and builds its layers from it.
// From bottom to top: the ruler band, the body (rows, canvas, header column,
// rail, popups) and the comment overlay. A build lays every layer out again;
// a playhead tick reaches only the playback-driven layers.

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"
#include "app/screens/audio_timeline_pro/timeline_body.h"
#include "app/screens/audio_timeline_pro/timeline_expanded_rows.h"
#include "app/screens/audio_timeline_pro/timeline_header_column.h"
#include "app/screens/audio_timeline_pro/timeline_layer_slot.h"
#include "app/screens/audio_timeline_pro/timeline_row_effects_panels.h"
#include "app/screens/audio_timeline_pro/timeline_ruler.h"
#include "app/screens/audio_timeline_pro/timeline_sample_drop.h"
#include "app/ui/key_layer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioCanvasTimelineView : public juce::Component, private TimelineStateHost
{
public:
    static constexpr double timeRulerHeight = AudioCanvasTimelineState::timeRulerHeight;

    AudioCanvasTimelineView();
    // The expanded rows' effect chain and automation panels come from the factory.
    explicit AudioCanvasTimelineView(TimelineRowPanelFactory& rowPanelFactory);
    ~AudioCanvasTimelineView() override;

    // The description of one build: the first starts the state, every later
    // one updates it.
    void show(AudioCanvasTimeline next);
    const AudioCanvasTimeline* description() const noexcept { return current.get(); }
    AudioCanvasTimelineState& state() noexcept { return timelineState; }
    TimelineBody& body() noexcept { return *timelineBody; }
    TimelineHeaderColumn& headers() noexcept { return *headerColumn; }
    TimelineExpandedRows& expandedRows() noexcept { return *rowPanels; }
    // How much of its right edge a view beside it reaches over (the right
    // panel's edge handle): the expanded rows keep their controls out of it.
    void setRightEdgeCover(int width);
    TimelineLayerSlot& rulerBand() noexcept { return ruler; }
    TimelineRuler& timeRuler() noexcept { return *rulerView; }
    // The window's drop target hands the canvas' share of a sample drag here.
    TimelineSampleDropTarget& sampleDrop() noexcept { return drop; }
    int buildCount() const noexcept { return builds; }
    // The focus node's keys, as down, repeat and up.
    ui::KeyLayer& keys() noexcept { return keyLayer; }
    TimelineLayerSlot& commentOverlayLayer() noexcept { return commentOverlay; }
    // The pins the comment overlay shows: placed again at every build and
    // playhead change while comments are on, so they follow scrolling,
    // zooming and dragged clips.
    const std::vector<CommentPinPlacement>& commentPins() const noexcept { return pins; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void focusGained(FocusChangeType cause) override;
    void modifierKeysChanged(const juce::ModifierKeys& modifiers) override;
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;
    // A trackpad pinch anywhere on the timeline zooms about the pointer.
    void mouseMagnify(const juce::MouseEvent& e, float scaleFactor) override;

private:
    // The factory given, or the view's own panels for none.
    explicit AudioCanvasTimelineView(TimelineRowPanelFactory* givenFactory);
    // The state hears of frames through these; nested frames keep the outer one.
    struct FrameScope
    {
        explicit FrameScope(AudioCanvasTimelineState& s) : state(s), outer(s.isInsideFrame()) { state.setInsideFrame(true); }
        ~FrameScope() { state.setInsideFrame(outer); }
        AudioCanvasTimelineState& state;
        bool outer;
    };

    void rebuildTimeline() override;
    void playbackLayersChanged(bool viewMoved) override;
    double timelineWidgetWidth() const override;
    bool pointerOnKeepOpenRowChrome(juce::Point<float> global) const override;
    juce::Component* menuContext() const override { return const_cast<AudioCanvasTimelineView*>(this); }
    std::optional<juce::Rectangle<double>> rowsAreaScreenBounds() const override;
    juce::Component* focusNode() const override { return const_cast<AudioCanvasTimelineView*>(this); }
    // The focus is taken once the view shows.
    void takeFocusWhenShown();
    void build();

    // The view's outermost listener: every press, wherever it lands, may be a
    // tap outside the expanded rows.
    struct OutsideTaps : juce::MouseListener
    {
        explicit OutsideTaps(AudioCanvasTimelineState& s) : state(s) {}
        void mouseDown(const juce::MouseEvent& e) override { state.onOutsideRowPointerDown(e.source.getIndex(), e.getScreenPosition().toFloat()); }
        void mouseUp(const juce::MouseEvent& e) override { state.onOutsideRowPointerUp(e.source.getIndex(), e.getScreenPosition().toFloat()); }
        AudioCanvasTimelineState& state;
    };

    AudioCanvasTimelineState timelineState { *this };
    // Shared with the painters of the frame, which may outlive a newer description.
    std::shared_ptr<AudioCanvasTimeline> current;
    TimelineLayerSlot ruler { "audio_canvas_timeline_ruler_band" };
    std::unique_ptr<TimelineBody> timelineBody;
    std::unique_ptr<TimelineHeaderColumn> headerColumn;
    // The row effect chain panels of an editor without its own factory.
    TimelineRowEffectsPanels ownRowPanels;
    std::unique_ptr<TimelineExpandedRows> rowPanels;
    int rightEdgeCover = 0;
    OutsideTaps outsideTaps { timelineState };
    std::unique_ptr<TimelineRuler> rulerView;
    TimelineLayerSlot commentOverlay { "audio_canvas_timeline_comment_overlay" };
    TimelineSampleDropTarget drop { timelineState, timelineState.sampleDrop() };
    // The desktop's text scale arrives after the first frames; rows follow it.
    ui::ChangeNotifier::Subscription mediaChanges;
    ui::KeyLayer keyLayer;
    std::vector<CommentPinPlacement> pins;
    bool controlHeld = false;
    bool focusTaken = false;
    bool building = false;
    bool buildAgain = false;
    int builds = 0;
};

} // namespace tramelo
