#pragma once

// The long-lived handle through which the editor's top bar, panels and other
// views drive the timeline. The editor owns it for its whole life; the
// timeline's state binds its operations to it while it is shown. Unbound,
// every operation does nothing or gives its empty result.

#include "app/screens/audio_editor/timeline/timeline_callbacks.h"
#include "app/screens/audio_timeline_pro/timeline_horizontal_scrollbar_state.h"
#include "app/screens/audio_timeline_pro/timeline_top_controls_state.h"
#include "app/ui/change_notifier.h"
#include "embedding/async/task.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

enum class SampleDropTargetKind
{
    existingRow,
    appendNewAudioRow,
};

// Where a dragged sample would land.
struct SampleDropPlacement
{
    SampleDropTargetKind kind = SampleDropTargetKind::existingRow;
    std::optional<std::int64_t> rowIndex; // none for a new row
    double startMs = 0.0;
    double endMs = 0.0;
    bool acceptsAudio = false; // an existing row that is no instrument row; a new row always

    bool operator==(const SampleDropPlacement&) const = default;
};

class AudioCanvasTimelineController
{
public:
    using Point = juce::Point<float>;
    using Rect = juce::Rectangle<float>;

    // The operations of one bound state, and its publication of the top controls.
    struct Hooks
    {
        std::function<void(std::int64_t row, std::int64_t tab)> ensureRowExpanded;
        std::function<void(std::int64_t row)> ensureRowVisible;
        std::function<void()> ensurePlayheadVisible;
        std::function<void()> snapFollowPlayhead;
        std::function<void(double deltaMs)> panByMs;
        std::function<void(double x)> beginHorizontalScrollbarDrag;
        std::function<void(double dx)> dragHorizontalScrollbarBy;
        std::function<void()> endHorizontalScrollbarDrag;
        std::function<void(double localX)> jumpHorizontalScrollbarTo;
        std::function<async::Task<>(std::optional<Rect> anchor)> showToolMenu;
        std::function<async::Task<>(std::optional<Rect> anchor)> showQuantizeMenu;
        std::function<void()> toggleMagnet;
        std::function<void()> collapseExpandedRows;
        std::function<void(const std::string& targetId)> showMasterAutomationLane;
        std::function<void()> closeMasterAutomationLane;
        std::function<void()> copySelectedClips;
        std::function<void()> pasteCopiedClips;
        std::function<void(Point global, const SampleDragData&, bool entered)> updateExternalSampleDropPreview;
        std::function<void(bool preserveDragContext)> clearExternalSampleDropPreview;
        std::function<std::optional<SampleDropPlacement>(Point global, const SampleDragData&, bool allowNewRow)> placementForExternalSampleDrop;
        std::function<void()> leaveCommentTool;
        std::function<void(std::optional<std::int64_t> row, double timeMs)> revealComment;
        std::function<void()> publishTopControlsState;
        std::function<void()> finishHeaderGainBurst;
        std::function<void()> finishHeldGestures;
        std::function<void()> finishHeldTrimOrStretch;
    };

    // Closing expanded rows on a press outside the timeline.
    struct OutsideDismissHooks
    {
        std::function<void()> closeExpandedRowsForOutsideTap;
        std::function<bool()> hasClosableExpandedRows;
        std::function<bool()> hasRowDismissibleOverlay; // Escape would close an overlay
        std::function<bool(Point global, std::int64_t viewId)> pointerKeepsOpenRowChrome;
    };

    AudioCanvasTimelineController();
    ~AudioCanvasTimelineController();
    AudioCanvasTimelineController(const AudioCanvasTimelineController&) = delete;
    AudioCanvasTimelineController& operator=(const AudioCanvasTimelineController&) = delete;

    // Listened to by the editor's top bar and scrollbar; set only through the setters below.
    ui::ValueNotifier<TimelineTopControlsState>& topControls() noexcept { return topControlsNotifier; }
    ui::ValueNotifier<TimelineHorizontalScrollbarState>& horizontalScrollbar() noexcept { return scrollbarNotifier; }
    const ui::ValueNotifier<TimelineHorizontalScrollbarState>& horizontalScrollbar() const noexcept { return scrollbarNotifier; }
    const TimelineTopControlsState& topControlsState() const noexcept { return topControlsNotifier.value(); }

    // ---- Binding, by the timeline's state only. The owner names the state:
    // unbinding clears only what that owner still holds, so a state that
    // took over in the meantime keeps its hooks. Binding publishes the top
    // controls after the next frame, reading the hook then.
    void bind(const void* owner, Hooks hooks);
    void unbind(const void* owner);
    void bindRowOutsideDismiss(const void* owner, OutsideDismissHooks hooks);
    void unbindRowOutsideDismiss(const void* owner);
    bool isBoundTo(const void* owner) const noexcept { return owner != nullptr && operationsOwner == owner; }

    // Each stores the record only when it differs from the current one.
    void setTopControlsState(TimelineTopControlsState state) { topControlsNotifier.setValue(std::move(state)); }
    void setHorizontalScrollbarState(TimelineHorizontalScrollbarState state) { scrollbarNotifier.setValue(std::move(state)); }

    // ---- Operations for the editor, message thread only
    void ensureRowExpanded(std::int64_t row, std::int64_t tab);
    void ensureRowVisible(std::int64_t row);
    void ensurePlayheadVisible();
    void snapFollowPlayhead();
    void panByMs(double deltaMs);
    void beginHorizontalScrollbarDrag(double x);
    void dragHorizontalScrollbarBy(double dx);
    void endHorizontalScrollbarDrag();
    void jumpHorizontalScrollbarTo(double localX);
    async::Task<> showToolMenu(std::optional<Rect> anchor = std::nullopt);
    async::Task<> showQuantizeMenu(std::optional<Rect> anchor = std::nullopt);
    void toggleMagnet();
    void collapseExpandedRows();
    void closeExpandedRowsForOutsideTap();
    bool hasClosableExpandedRows() const;
    bool hasRowDismissibleOverlay() const;
    bool pointerKeepsOpenRowChrome(Point global, std::int64_t viewId) const;
    void showMasterAutomationLane(const std::string& targetId);
    void closeMasterAutomationLane();
    void copySelectedClips();
    // The editor's paste key: after the selection, else at the timeline's paste target.
    void pasteCopiedClips();
    void updateExternalSampleDropPreview(Point global, const SampleDragData& data);
    void clearExternalSampleDropPreview();
    // An operating-system drag never offers a new row.
    std::optional<SampleDropPlacement> placementForExternalSampleDrop(Point global, const SampleDragData& data) const;
    void leaveCommentTool();
    // Scrolls so the time lands mid-view, then the row into view.
    void revealComment(std::optional<std::int64_t> row, double timeMs);
    // Commits a header wheel burst still open (its step is held until the wheel rests).
    void finishHeaderGainBurst();
    // Ends a clip, gain or pan gesture whose pointer is still down as its
    // release would (the editor is being left).
    void finishHeldGestures();
    // Ends a held clip trim or stretch as its release would (the clips are
    // about to move under it); a drag goes on.
    void finishHeldTrimOrStretch();

private:
    ui::ValueNotifier<TimelineTopControlsState> topControlsNotifier;
    ui::ValueNotifier<TimelineHorizontalScrollbarState> scrollbarNotifier;
    Hooks operations;
    const void* operationsOwner = nullptr;
    OutsideDismissHooks dismiss;
    const void* dismissOwner = nullptr;
    // Post-frame work of a controller that is gone does nothing.
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

} // namespace tramelo
