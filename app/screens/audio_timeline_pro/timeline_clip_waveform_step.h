#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tramelo
{

class EditorClip;
struct TimelinePainterInputs;

// The waveform of an audio clip, drawn into its full frame while the canvas
// is clipped to the visible frame; through the view's drawing cache unless
// the waveform generation is negative.
void drawTimelineClipWaveform(juce::Graphics& g, const TimelinePainterInputs& inputs, const EditorClip& clip,
                              juce::Rectangle<float> fullFrame, double stretchRatio, double gainLinear);

} // namespace tramelo
