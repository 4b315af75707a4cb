/*
 * Checks that the view offers the clip callbacks it needs, bundles the painter's inputs into one
 * surface and leaves the drawing of the clip's waveform to TimelineWaveformPainter.
 */
#include "app/screens/audio_timeline_pro/timeline_clip_waveform_step.h"

#include "app/screens/audio_timeline_pro/timeline_painter.h"
#include "app/screens/audio_timeline_pro/timeline_waveform_painter.h"

namespace tramelo
{

void drawTimelineClipWaveform(juce::Graphics& g, const TimelinePainterInputs& inputs, const EditorClip& clip,
                              juce::Rectangle<double> fullFrame, double stretchRatio, double gainLinear,
                              std::optional<juce::Colour> color, bool wholePixelClip, juce::Image* bitmap, const DeviceColumnCut& cut)
{
    const auto& c = inputs.view->callbacks;
    // All four are called below without another check, so a view lacking even one of them gets no
    // waveform at all.
    if (! c.clipWaveform || ! c.clipTrimStartMs || ! c.clipTrimEndMs || ! c.clipSourceDurationMs)
        return;
    // Bitmap and cut only count under a whole-pixel clip. Otherwise the surface gets a null bitmap
    // and an empty cut, even when the caller passed both.
    const TimelineWaveformSurface surface { inputs.canvasWidth,  inputs.pixelsPerMs,   inputs.view->waveformGeneration,
                                            inputs.devicePixelRatio, inputs.waveformCache, inputs.waveformDetailProvider,
                                            wholePixelClip, wholePixelClip ? bitmap : nullptr, wholePixelClip ? cut : DeviceColumnCut {} };
    TimelineWaveformPainter(surface).drawWaveform(g, c.clipWaveform(clip), fullFrame, clip->isReversed, clip->file.string(),
                                                  c.clipTrimStartMs(clip), c.clipTrimEndMs(clip), c.clipSourceDurationMs(clip),
                                                  stretchRatio, gainLinear, color);
}

} // namespace tramelo
