#pragma once

#include "app/helpers/media/premultiplied_blend.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace tramelo
{

class EditorClip;
struct TimelinePainterInputs;

// The waveform of an audio clip, drawn into its full frame while the canvas
// is clipped to the visible frame; through the view's drawing cache unless
// the waveform generation is negative. Without a colour, the timeline's own.
// wholePixelClip: the canvas is clipped to whole device pixels only; bitmap
// then is the image it paints into, if it was handed to the painter, and
// cut the columns of it the draw may blend into.
void drawTimelineClipWaveform(juce::Graphics& g, const TimelinePainterInputs& inputs, const EditorClip& clip,
                              juce::Rectangle<double> fullFrame, double stretchRatio, double gainLinear,
                              std::optional<juce::Colour> color = std::nullopt, bool wholePixelClip = false,
                              juce::Image* bitmap = nullptr, const DeviceColumnCut& cut = {});

} // namespace tramelo
