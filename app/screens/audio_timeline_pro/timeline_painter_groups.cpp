// What the painter draws on a row that belongs to no single clip: the
// summary box of a collapsed group on its lead row, and the live envelope of
// a recording in progress.

#include "app/screens/audio_timeline_pro/timeline_clip_waveform_step.h"
#include "app/screens/audio_timeline_pro/timeline_paint_bounds.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include "app/widgets/editor_track_ui.h"

namespace tramelo
{
// Two drawing paths share the row geometry and the scroll. For collapsed groups, one set of
// summaries is built here from the rows and visible clips, then handed both to the test of whether
// a group stands for a clip and to the drawing, which paints a box on the lead row and a miniature
// per clip inside it. For a recording, peaks and elapsed time become envelope points in
// milliseconds, then canvas points, then one filled shape. Both turn time into x by taking off
// scrollMs and multiplying by pixelsPerMs, and nothing is drawn on a row hidden by a collapsed
// group.
TimelineCollapsedGroupSummaries TimelinePainter::groupSummaries() const
{
    return collapsedGroupSummaries({ rows(), in.hiddenRows, clips(), in.visibleClipIndices,
                                     [this](const EditorClip& c) { return clipStart(c); },
                                     [this](const EditorClip& c) { return clipDuration(c); } });
}

bool TimelinePainter::representedByGroup(int clipIndex, const TimelineCollapsedGroupSummaries& summaries) const
{
    // The order matters: validClip guards the index into clips(), and without summaries the answer
    // is false before a clip is looked at.
    return ! summaries.empty() && validClip(clipIndex)
        && isClipRepresentedByCollapsedGroup(clipRow(clips()[static_cast<std::size_t>(clipIndex)]), rows(), summaries);
}

void TimelinePainter::drawCollapsedGroupSummaries(juce::Graphics& g, const TimelineCollapsedGroupSummaries& summaries) const
{
    const auto canvas = paintedCanvas(g, in.canvasWidth);
    const auto visibleArea = juce::Rectangle<double>(0.0, 0.0, in.canvasWidth, std::max(canvas.getBottom(), 0.0));
    const auto clipHeight = static_cast<double>(widgets::EditorTimelineStyle::clipHeight(static_cast<float>(in.rowHeight)));
    for (const auto& [id, summary] : summaries)
    {
        const auto lead = summary.leadRow;
        if (lead < 0 || lead >= static_cast<int>(in.rowExpanded.size()) || isRowHiddenByCollapsedGroup(lead))
            continue;
        const auto span = summary.endMs - summary.startMs;
        // At 0.1 px per ms and a scroll of 1000 ms, a group from 500 to 3000 ms gives x0 = -50 and
        // x1 = 200, so it is kept though it starts left of the canvas. The negated span test below
        // also turns away NaN.
        const auto x0 = (summary.startMs - in.scrollMs) * in.pixelsPerMs;
        const auto x1 = x0 + span * in.pixelsPerMs;
        if (! (span > 0.0) || ! std::isfinite(x0) || ! std::isfinite(x1) || x1 < 0.0 || x0 > in.canvasWidth)
            continue;
        const auto top = canvasY(rowTopForIndex(lead) + 2.0);
        const auto bottom = top + clipHeight;
        // The box to draw is cut with a margin; the second cut, without one, only decides whether
        // the group is worth drawing.
        const auto box = cutToCanvas(x0, top, x1, bottom, canvas, offCanvasMargin);
        if (! box.has_value() || ! cutToCanvas(x0, top, x1, bottom, visibleArea, 0.0).has_value())
            continue;

        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(visibleArea.getIntersection(canvas.expanded(1.0)).getSmallestIntegerContainer());
        juce::Path shape;
        shape.addRoundedRectangle(*box, 7.0f);
        // The gradient hangs on the uncut top and bottom, so the shading does not shift when the
        // box is cut.
        g.setGradientFill(juce::ColourGradient::vertical(juce::Colour(0xFFE5EAF0).withAlpha(0.74f), static_cast<float>(top),
                                                         juce::Colour(0xFF9EA8B1).withAlpha(0.72f), static_cast<float>(bottom)));
        g.fillPath(shape);

        // Leaves 5 px above and below the miniatures; a clip height of 12 would leave 2, so the
        // floor of 4 applies.
        const auto innerHeight = std::max(4.0, clipHeight - 10.0);
        {
            // This inner state ends before the outline is stroked: half of the 1.35 px line lies
            // outside the shape and would otherwise be clipped away.
            const juce::Graphics::ScopedSaveState inside(g);
            g.reduceClipRegion(shape);
            for (const auto i : summary.clipIndices)
                drawGroupMiniature(g, i, top + 5.0, innerHeight);
        }
        g.setColour(juce::Colours::white.withAlpha(0.7f));
        g.strokePath(shape, juce::PathStrokeType(1.35f));
    }
}

void TimelinePainter::drawGroupMiniature(juce::Graphics& g, int clipIndex, double top, double height) const
{
    if (! validClip(clipIndex))
        return;
    const auto& clip = clips()[static_cast<std::size_t>(clipIndex)];
    const auto duration = clipDuration(clip);
    const auto x0 = (clipStart(clip) - in.scrollMs) * in.pixelsPerMs;
    const auto x1 = x0 + duration * in.pixelsPerMs;
    if (! (duration > 0.0) || ! std::isfinite(x0) || ! std::isfinite(x1) || x1 < 0.0 || x0 > in.canvasWidth)
        return;
    // Like a clip's full frame, the miniature may reach past the canvas: the
    // note and waveform drawing keep to the part that is seen.
    const juce::Rectangle<double> frame(x0, top, x1 - x0, height);
    if (clip->isMidi())
    {
        const auto tempo = clip->sourceTempoBpm > 0.0 ? clip->sourceTempoBpm : in.view->tempoBpm;
        drawMidiPreview(g, frame, clip->midiNotes, clipTrimStart(clip), clipTrimEnd(clip), tempo);
        return;
    }
    const auto waveform = in.view->callbacks.clipWaveform ? in.view->callbacks.clipWaveform(clip) : nullptr;
    if (waveform == nullptr || waveform->empty())
        return;
    // Timeline length over trimmed length: 2000 ms showing 1000 ms of source gives 2.0. The floors
    // of 1 ms keep the divisor above zero.
    const auto stretch = std::max(1.0, duration) / std::max(1.0, clipTrimEnd(clip) - clipTrimStart(clip));
    drawTimelineClipWaveform(g, in, clip, frame, stretch, clipEffectiveGainLinear(*clip), widgets::EditorTimelineStyle::groupWaveform());
}

void TimelinePainter::drawRecordingPreviewLayer(juce::Graphics& g, double playheadMs) const
{
    const auto& v = *in.view;
    if (! v.isRecording || ! v.recordingPreviewRowIndex.has_value() || v.recordingPeaks.empty())
        return;
    const auto row = *v.recordingPreviewRowIndex;
    // Compared in 64 bits before the row is narrowed to int, and against both lists, whose sizes
    // need not agree.
    if (row < 0 || row >= static_cast<std::int64_t>(rows().size()) || row >= static_cast<std::int64_t>(in.rowExpanded.size())
        || isRowHiddenByCollapsedGroup(static_cast<int>(row)))
        return;
    const auto elapsed = playheadMs - v.recordingStartMs;
    if (! std::isfinite(elapsed) || ! (elapsed > 0.0))
        return;
    const auto top = canvasY(rowTopForIndex(static_cast<int>(row)) + 2.0);
    const auto height = static_cast<double>(widgets::EditorTimelineStyle::clipHeight(static_cast<float>(in.rowHeight)));
    // Point times count from the start of the recording, so the offset moves them to the scrolled
    // view: started at 4000 ms with a scroll of 1000, a point at 500 lands at 3500 ms, or x = 350
    // at 0.1 px per ms.
    paintRecordingPreview(g, { 0.0, top, in.canvasWidth, height }, buildRecordingPreviewEnvelopePoints(v.recordingPeakTimesMs, v.recordingPeaks, elapsed),
                          v.recordingStartMs - in.scrollMs);
}

void TimelinePainter::paintRecordingPreview(juce::Graphics& g, juce::Rectangle<double> lane,
                                            const std::vector<TimelineRecordingPreviewPoint>& points, double offsetMs) const
{
    if (points.empty())
        return;
    const auto centre = lane.getCentreY();
    // An amplitude of 1 reaches 35% of the lane's height from the centre, 35 px in a lane of 100.
    const auto halfScale = lane.getHeight() * 0.7 * 0.5;
    std::vector<CanvasPoint> upper;
    upper.reserve(points.size());
    for (const auto& p : points)
        upper.push_back({ (p.timeMs + offsetMs) * in.pixelsPerMs, centre - p.amplitude * halfScale });
    const auto canvas = paintedCanvas(g, in.canvasWidth);
    const auto line = polylineWithin(upper, canvas.getX() - offCanvasMargin, canvas.getRight() + offCanvasMargin);
    if (line.empty())
        return;
    juce::Path envelope;
    envelope.startNewSubPath(line.front());
    for (std::size_t i = 1; i < line.size(); ++i)
        envelope.lineTo(line[i]);
    // Walks back along the upper edge, mirrored about the centre: with the centre at 60, y = 40
    // returns as 80. Testing before the decrement lets the unsigned index reach 0 without wrapping
    // inside the loop.
    for (auto i = line.size(); i-- > 0;)
        envelope.lineTo(line[i].x, static_cast<float>(2.0 * centre) - line[i].y);
    envelope.closeSubPath();
    g.setColour(juce::Colour(0xFFFF4A4A).withAlpha(0.8f));
    g.fillPath(envelope);
}

} // namespace tramelo
