#pragma once

// Samples dragged from the sample browser onto the canvas. The timeline
// registers no drop target of its own: the window is the one drop target and
// hands the canvas' share of a drag to these methods. A drag here may create
// a new row; an operating-system file drop never does (it goes through the
// controller).

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tramelo
{

class AudioCanvasTimelineState;

// Where a dragged sample lands and what the canvas previews meanwhile.
class TimelineSampleDropPlacement
{
public:
    virtual ~TimelineSampleDropPlacement() = default;
    virtual std::optional<SampleDropPlacement> placementFor(juce::Point<float> global, const SampleDragData& data, bool allowNewRow) = 0;
    virtual void updatePreview(juce::Point<float> global, const SampleDragData& data, bool allowNewRow, bool entered) = 0;
};

// Until the arrangement's drop placement is built, no position places a
// sample and nothing is previewed.
class TimelineNoSampleDropPlacement final : public TimelineSampleDropPlacement
{
public:
    std::optional<SampleDropPlacement> placementFor(juce::Point<float>, const SampleDragData&, bool) override { return std::nullopt; }
    void updatePreview(juce::Point<float>, const SampleDragData&, bool, bool) override {}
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
