#pragma once

// The arrangement timeline's view: owns the timeline's state for as long as
// it is shown and hands it each new description. What it draws comes from
// the layers placed inside it; until the canvas painter arrives those are
// the rows' names of the editor's frame.

#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tramelo
{

class AudioCanvasTimelineView : public juce::Component
{
public:
    AudioCanvasTimelineView();
    ~AudioCanvasTimelineView() override;

    // The description of one build: the first starts the state, every later
    // one updates it.
    void show(AudioCanvasTimeline next);
    const AudioCanvasTimeline* description() const noexcept { return current.get(); }
    AudioCanvasTimelineState& state() noexcept { return timelineState; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    // The state hears of frames through these.
    struct FrameScope
    {
        explicit FrameScope(AudioCanvasTimelineState& s) : state(s) { state.setInsideFrame(true); }
        ~FrameScope() { state.setInsideFrame(false); }
        AudioCanvasTimelineState& state;
    };

    AudioCanvasTimelineState timelineState;
    std::unique_ptr<AudioCanvasTimeline> current;
};

} // namespace tramelo
