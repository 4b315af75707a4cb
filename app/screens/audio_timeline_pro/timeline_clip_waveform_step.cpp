#include "app/screens/audio_timeline_pro/timeline_clip_waveform_step.h"

namespace tramelo
{

void drawTimelineClipWaveform(juce::Graphics&, const TimelinePainterInputs&, const EditorClip&, juce::Rectangle<float>, double, double)
{
}

} // namespace tramelo
