#include "app/screens/audio_timeline_pro/audio_canvas_timeline_view.h"

namespace tramelo
{

AudioCanvasTimelineView::AudioCanvasTimelineView()
{
    setComponentID("audio_canvas_timeline");
    setInterceptsMouseClicks(false, true);
    // It paints nothing of its own: no repaint of it should draw anything.
    setOpaque(false);
}

AudioCanvasTimelineView::~AudioCanvasTimelineView()
{
    timelineState.dispose();
}

void AudioCanvasTimelineView::show(AudioCanvasTimeline next)
{
    auto incoming = std::make_unique<AudioCanvasTimeline>(std::move(next));
    if (current == nullptr)
    {
        current = std::move(incoming);
        timelineState.initState(*current);
        return;
    }
    const auto old = std::exchange(current, std::move(incoming));
    timelineState.update(*old, *current);
}

void AudioCanvasTimelineView::paint(juce::Graphics&)
{
    const FrameScope frame(timelineState);
}

void AudioCanvasTimelineView::resized()
{
    const FrameScope frame(timelineState);
    for (auto* child : getChildren())
        child->setBounds(getLocalBounds());
}

} // namespace tramelo
