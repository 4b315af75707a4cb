#pragma once

// Samples dragged from the sample browser onto the canvas. The timeline
// registers no drop target of its own: the window is the one drop target and
// hands the canvas' share of a drag to these methods. A drag here may create
// a new row; an operating-system file drop never does (it goes through the
// controller).

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace tramelo
{

class AudioCanvasTimelineState;
struct AudioCanvasTimeline;

// Where a dragged sample lands and what the canvas previews meanwhile.
class TimelineSampleDropPlacement
{
public:
    virtual ~TimelineSampleDropPlacement() = default;
    virtual std::optional<SampleDropPlacement> placementFor(juce::Point<float> global, const SampleDragData& data, bool allowNewRow) = 0;
    virtual void updatePreview(juce::Point<float> global, const SampleDragData& data, bool allowNewRow, bool entered) = 0;
};

class TimelineClipGestures;
class TimelineRowGeometry;
class TimelineStateHost;
class TimelineViewport;
struct TimelineTools;

// The arrangement's placement of a dragged sample and the preview of it: a
// span on an existing row, or the ghost row under the last row that offers a
// new audio row. The clip canvas converts global points; until it is laid
// out nothing places. Each change of the shown target is one rebuild.
class TimelineSampleDropPreview final : public TimelineSampleDropPlacement
{
public:
    static constexpr double unknownDurationMs = 900.0;

    struct Collaborators
    {
        TimelineStateHost& host;
        const TimelineClipGestures& gestures;
        const TimelineTools& tools;
        const TimelineRowGeometry& geometry;
        const TimelineViewport& viewport;
    };

    explicit TimelineSampleDropPreview(Collaborators collaborators) noexcept : with(collaborators) {}

    void setView(const AudioCanvasTimeline* next) noexcept { current = next; }
    // The clip canvas box: x from the canvas's left edge, y in the visible rows.
    void setCanvas(const juce::Component* canvas) noexcept { canvasBox = canvas; }

    std::optional<SampleDropPlacement> placementFor(juce::Point<float> global, const SampleDragData& data, bool allowNewRow) override;
    void updatePreview(juce::Point<float> global, const SampleDragData& data, bool allowNewRow, bool entered) override
    {
        updateExternalSampleDropPreview(global, data, allowNewRow, entered);
    }
    // Whether the point places the sample.
    bool updateExternalSampleDropPreview(juce::Point<float> global, const SampleDragData& data, bool allowNewRow, bool notifyEntered);
    // Files from the operating system never target a new row.
    void updateExternalSampleDropPreviewForOsDrag(juce::Point<float> global, const SampleDragData& data);
    // preserveDragContext keeps the drag announced while it goes on.
    void clearExternalSampleDropPreview(bool preserveDragContext);
    double sampleDropDurationMs(const SampleDragData& data) const;

    bool showsSampleDropNewRowGhost() const noexcept
    {
        return sampleDropTargetKind == SampleDropTargetKind::appendNewAudioRow && sampleDropAllowNewRow;
    }
    bool targetShown() const noexcept
    {
        return sampleDropTargetKind.has_value() || sampleDropRow.has_value() || sampleDropStartMs.has_value() || sampleDropEndMs.has_value();
    }

    std::optional<SampleDropTargetKind> sampleDropTargetKind;
    std::optional<std::int64_t> sampleDropRow;
    std::optional<double> sampleDropStartMs;
    std::optional<double> sampleDropEndMs;
    bool sampleDropAcceptsAudio = true;
    bool externalSampleDragEntered = false;
    bool sampleDropAllowNewRow = false;

private:
    Collaborators with;
    const AudioCanvasTimeline* current = nullptr;
    const juce::Component* canvasBox = nullptr;
};

// The ghost row under the last row while a drag offers a new row: the grid
// on a dark band, and the sample's span in a green box. It takes no pointer.
class TimelineSampleDropGhostRow : public juce::Component
{
public:
    TimelineSampleDropGhostRow();

    // The grid's values and the span in the row's own x; an empty span shows no box.
    void build(const juce::String& label, const SampleDropGhostGridPainter& grid, double spanStartX, double spanEndX);

    juce::Component& background() noexcept { return canvas; }
    juce::Component& preview() noexcept { return box; }
    void resized() override;

private:
    struct Canvas : juce::Component
    {
        void paint(juce::Graphics& g) override;
        SampleDropGhostGridPainter grid;
    };
    struct Box : juce::Component
    {
        void paint(juce::Graphics& g) override;
    };
    Canvas canvas;
    Box box;
    double x0 = 0.0, x1 = 0.0;
};

class TimelineSampleDropTarget
{
public:
    TimelineSampleDropTarget(AudioCanvasTimelineState& state, TimelineSampleDropPlacement& placement) noexcept
        : state(state), placement(placement)
    {
    }

    // Always accepted.
    bool sampleDragEntered(juce::Point<float> global, const SampleDragData& data);
    void sampleDragMoved(juce::Point<float> global, const SampleDragData& data);
    void sampleDragExited();
    // The row's callback runs after the next frame, when the timeline is still shown.
    void sampleDropped(juce::Point<float> global, const SampleDragData& data);

private:
    AudioCanvasTimelineState& state;
    TimelineSampleDropPlacement& placement;
};

} // namespace tramelo
