#pragma once

// The timeline under its ruler band: the rows on the timeline's own vertical
// offset (no scroll bars of its own; the row rail is the rows' scrollbar).
// From bottom to top: the canvas and the playback-driven layers, as wide as
// the arrangement's viewport and as high as the body; the scroll content
// (expanded panels, master lane, header column) moved up by the offset; then
// the rail, the popups, the header drop line and the dragged header's
// preview. Only the playback-driven layers follow the playhead; the canvas is
// cached, and the header column and rail lie outside what a tick repaints.

#include "app/screens/audio_timeline_pro/timeline_canvas.h"
#include "app/screens/audio_timeline_pro/timeline_clip_popups.h"
#include "app/screens/audio_timeline_pro/timeline_layer_slot.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_rail.h"
#include "app/screens/audio_timeline_pro/timeline_sample_drop.h"
#include "app/screens/audio_timeline_pro/timeline_selection_box_overlay.h"
#include "app/ui/canvas_gesture_recognizer.h"
#include "app/ui/change_notifier.h"
#include "app/ui/window_activity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tramelo
{

class AudioCanvasTimelineState;

class TimelineBody : public juce::Component
{
public:
    explicit TimelineBody(AudioCanvasTimelineState& state);
    ~TimelineBody() override;

    // The description the painters draw; kept alive while they hold it.
    void setDescription(std::shared_ptr<const AudioCanvasTimeline> next) { shared = std::move(next); }
    // One build at the body's current size.
    void build();
    // A playhead tick: the playback-driven layers, and the canvas when follow moved the view.
    void playheadMoved(bool viewMoved);

    const std::vector<TimelineVisibleRowLayout>& visibleRowLayouts() const noexcept { return layouts; }
    double scrollContentHeight() const noexcept { return contentHeight; }

    TimelineLayerSlot& canvas() noexcept { return canvasSlot; }
    TimelineLayerSlot& playbackLayers() noexcept { return playbackSlot; }
    TimelineLayerSlot& headerColumn() noexcept { return headerSlot; }
    TimelineLayerSlot& expandedPanels() noexcept { return panelsSlot; }
    TimelineLayerSlot& masterLane() noexcept { return masterLaneSlot; }
    juce::Component& scrollContent() noexcept { return content; }
    TimelineRowRail& rail() noexcept { return rowRail; }
    TimelineCanvas& clipCanvas() noexcept { return canvasView; }
    TimelinePlayheadLayer& playheadLayer() noexcept { return playheadView; }
    TimelineSelectionBoxOverlay& selectionBoxOverlay() noexcept { return selectionBox; }
    TimelineClipPopups& clipPopups() noexcept { return popups; }
    TimelineSampleDropGhostRow& sampleDropGhostRow() noexcept { return ghostRow; }
    juce::Component& headerDropLine() noexcept { return dropLine; }
    juce::Component& headerDragPreview() noexcept { return dragPreview; }

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    void buildSampleDropGhostRow(const AudioCanvasTimeline& description, double viewportWidth);
    // The painters of this frame, into the canvas and the playhead layer.
    void updatePlaybackLayers();
    // x from the canvas' left edge, y in the rows' content.
    juce::Point<double> canvasPosition(const juce::MouseEvent& e) const;
    bool overCanvas(const juce::MouseEvent& e) const;
    // Every press held on the canvas ends as a platform cancel would end it.
    void cancelCanvasPointers();

    AudioCanvasTimelineState& state;
    std::shared_ptr<const AudioCanvasTimeline> shared;
    TimelineCanvas canvasView;
    TimelinePlayheadLayer playheadView;
    TimelineLayerSlot canvasSlot { "audio_canvas_timeline_canvas" };
    TimelineLayerSlot playbackSlot { "audio_canvas_timeline_playback_layers" };
    TimelineLayerSlot content { "audio_canvas_timeline_rows_content" };
    TimelineLayerSlot panelsSlot { "audio_canvas_timeline_expanded_panels" };
    TimelineLayerSlot masterLaneSlot { "audio_canvas_timeline_master_lane" };
    TimelineLayerSlot headerSlot { "audio_canvas_timeline_header_column" };
    TimelineSelectionBoxOverlay selectionBox;
    TimelineRowRail rowRail;
    TimelineLayerSlot selectedClipPopup { "audio_canvas_timeline_selected_clip_popup" };
    TimelineLayerSlot regionPopup { "audio_canvas_timeline_region_popup" };
    TimelineLayerSlot dropLine { "audio_canvas_timeline_header_drop_line" };
    TimelineLayerSlot dragPreview { "audio_canvas_timeline_header_drag_preview" };
    TimelineClipPopups popups;
    TimelineSampleDropGhostRow ghostRow;

    std::vector<TimelineVisibleRowLayout> layouts;
    double contentHeight = 0.0;
    // Presses over the canvas go to the clip gestures; a drag elsewhere on the body scrolls the rows.
    ui::CanvasGestureRecognizer canvasGestures;
    // JUCE has no pointer cancel: the window going inactive is one, or a
    // drag whose release goes to another window would stay held.
    ui::ChangeNotifier::Subscription windowDeactivation
        = ui::WindowActivity::instance().onDeactivated([this] { cancelCanvasPointers(); });
    bool pressOffCanvas = false;
    double dragStartOffset = 0.0;
};

} // namespace tramelo
