#include "app/screens/audio_timeline_pro/timeline_sample_drop.h"

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

namespace tramelo
{

bool TimelineSampleDropTarget::sampleDragEntered(juce::Point<float> global, const SampleDragData& data)
{
    placement.updatePreview(global, data, true, true);
    return true;
}

void TimelineSampleDropTarget::sampleDragMoved(juce::Point<float> global, const SampleDragData& data)
{
    placement.updatePreview(global, data, true, true);
}

void TimelineSampleDropTarget::sampleDragExited()
{
    state.clearExternalSampleDropPreview(false);
}

void TimelineSampleDropTarget::sampleDropped(juce::Point<float> global, const SampleDragData& data)
{
    const auto placed = placement.placementFor(global, data, true);
    state.clearExternalSampleDropPreview(false);
    if (placed.has_value())
        state.deliverSampleDropAfterFrame(*placed, data);
}

} // namespace tramelo
