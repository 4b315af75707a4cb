// Overlaps on a row: conflict marks, crossfade boxes with their gain curves,
// and the two-tone edges of stacked MIDI clips. Every computation places the
// clips where this frame shows them, dragged clips at their targets.

#include "app/screens/audio_timeline_pro/timeline_paint_bounds.h"
#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include "app/widgets/editor_track_ui.h"

#include <limits>

namespace tramelo
{
namespace
{
// Picture kinds beside the clip body layers (1..15).
constexpr int crossfadeSprite = 16;
constexpr int stackEdgeSprite = 17;
} // namespace

// Gathers the time spans of one kind of clip, MIDI or audio, from the visible clips, and returns
// them ordered by row and then start for the overlap computations below. With skipHiddenRows,
// clips on rows folded away by a collapsed group are left out.
std::vector<TimelineClipOverlapSpan> TimelinePainter::overlapSpans(bool midi, bool skipHiddenRows) const
{
    std::vector<TimelineClipOverlapSpan> spans;
    // An overlap takes two clips, so with fewer there is nothing to place or sort.
    if (in.visibleClipIndices.size() < 2)
        return spans;
    const bool multi = isMultiClipDrag();
    spans.reserve(in.visibleClipIndices.size());
    for (const auto i : in.visibleClipIndices)
    {
        if (! validClip(i))
            continue;
        const auto& clip = clips()[static_cast<std::size_t>(i)];
        if (clip->isMidi() != midi)
            continue;
        // In a multi-clip drag the selected clips count as moved. A single dragged clip counts
        // only once it has a target start; until then it is placed as a resting clip.
        const bool dragged = multi ? isClipSelected(i) : (in.gestures.dragClipIndex == i && in.gestures.dragTargetStartMs.has_value());
        const auto placement = placementFor(i, dragged);
        // The row tested is the one the clip is shown on, not the one it is stored on, so a clip
        // dragged onto a hidden row drops out too.
        if (skipHiddenRows && isRowHiddenByCollapsedGroup(placement.row))
            continue;
        const auto duration = clipDuration(clip);
        // A clip of zero, negative or NaN length covers no time and gets no span. A clip shown at
        // 500 ms that lasts 250 ms becomes the span 500 to 750.
        if (duration > 0.0)
            spans.push_back({ i, placement.row, placement.startMs, placement.startMs + duration });
    }
    return sortedByRowAndStart(std::move(spans));
}

std::set<int> TimelinePainter::overlapByClip() const
{
    return computeOverlapByClip(overlapSpans(false, false));
}

std::vector<TimelineCrossfadeVisual> TimelinePainter::crossfadeVisuals(const std::string& normalizedMode) const
{
    // Hidden rows are skipped here but not for the two index sets, because these visuals are boxes
    // to be drawn on a row.
    return computeCrossfadeVisuals(overlapSpans(false, true), normalizedMode);
}

std::set<int> TimelinePainter::midiStackByClip() const
{
    return computeMidiStackByClip(overlapSpans(true, false));
}

// Draws each crossfade box by one of two ways: a box that fits wholly on the canvas goes through
// the sprites, and one that is cut by an edge is painted directly under a clip region.
void TimelinePainter::drawCrossfadeVisuals(juce::Graphics& g, const std::vector<TimelineCrossfadeVisual>& visuals,
                                           TimelinePaintSprites& sprites) const
{
    const auto canvas = paintedCanvas(g, in.canvasWidth);
    const auto clipHeight = static_cast<double>(widgets::EditorTimelineStyle::clipHeight(static_cast<float>(in.rowHeight)));
    for (const auto& visual : visuals)
    {
        if (visual.row < 0 || visual.row >= static_cast<int>(in.rowExpanded.size()) || isRowHiddenByCollapsedGroup(visual.row))
            continue;
        // Time becomes canvas x by taking off the scroll and scaling: with a scroll of 1500 ms and
        // 0.1 pixels per ms, a crossfade from 2000 to 2600 ms runs from x 50 to 110.
        const auto x0 = (visual.startMs - in.scrollMs) * in.pixelsPerMs;
        const auto x1 = (visual.endMs - in.scrollMs) * in.pixelsPerMs;
        if (! std::isfinite(x0) || ! std::isfinite(x1) || x1 < 0.0 || x0 > in.canvasWidth)
            continue;
        const auto areaTop = canvasY(rowTopForIndex(visual.row) + 2.0);
        const auto areaBottom = areaTop + clipHeight;
        // The box sits one pixel inside the clip area above and below: an area from 102 to 162
        // gives a box from 103 to 161.
        const auto top = areaTop + 1.0;
        const auto bottom = areaBottom - 1.0;
        // Written as negated comparisons so that a NaN edge is rejected along with an empty or
        // reversed box.
        if (! (x1 > x0) || ! (bottom > top))
            continue;
        const auto area = juce::Rectangle<double>(0.0, areaTop, in.canvasWidth, clipHeight).getIntersection(canvas);
        // Two cuts with different uses: the first, with no margin, tells whether any of the box
        // shows within its row's area; the second keeps a margin beyond the canvas, so the outline
        // drawn along a cut side falls out of sight.
        const auto seen = cutToCanvas(x0, top, x1, bottom, area, 0.0);
        const auto box = cutToCanvas(x0, top, x1, bottom, canvas, offCanvasMargin);
        if (! seen.has_value() || ! box.has_value())
            continue;

        // A box whose outline stays inside its row's area on the canvas is
        // not cut by that area: it looks like every box of its size and place.
        if (x0 >= 1.0 && x1 <= in.canvasWidth - 1.0 && areaTop >= canvas.getY() && areaBottom <= canvas.getBottom())
        {
            // The mode is part of the look because the curves depend on it. The x limits are left
            // wide open so that the picture holds the whole curves and doesn't depend on where the
            // canvas ends.
            TimelineSpriteLook look;
            look.kind = crossfadeSprite;
            look.text = visual.mode;
            sprites.draw(look, { x0, top, x1 - x0, bottom - top }, 1.0, [&](juce::Graphics& target, juce::Rectangle<float> at) {
                paintCrossfadeBox(target, visual.mode, at.toDouble(), at, std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max());
            }, true);
            continue;
        }
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(area.getSmallestIntegerContainer());
        // The uncut box goes along with the cut one: the curves are computed from the full width,
        // so scrolling part of a crossfade out of view doesn't change their shape.
        paintCrossfadeBox(g, visual.mode, { x0, top, x1 - x0, bottom - top }, *box, canvas.getX() - offCanvasMargin,
                          canvas.getRight() + offCanvasMargin);
    }
}

// Paints back to front: fill and outline on the shown part, then the shade, then the two gain
// curves over it. The curves are inset by 1.5 pixels to stay within the outline.
void TimelinePainter::paintCrossfadeBox(juce::Graphics& g, const std::string& mode, juce::Rectangle<double> whole,
                                        juce::Rectangle<float> shown, double xMin, double xMax) const
{
    g.setColour(juce::Colour(0xFFBFD8FF).withAlpha(0.035f));
    g.fillRoundedRectangle(shown, 3.5f);
    g.setColour(juce::Colour(0xFFE6F0FF).withAlpha(0.34f));
    g.drawRoundedRectangle(shown, 3.5f, 1.0f);

    // The curves over the whole box, kept to the part that can be seen.
    const auto curves = crossfadeCurves(mode, whole.getX() + 1.5, whole.getY() + 1.5, whole.getRight() - 1.5, whole.getBottom() - 1.5);
    std::vector<CanvasPoint> lower, fadeOut, fadeIn;
    // One index serves both curves, so crossfadeCurves has to return them with equally many points
    // and matching x positions.
    for (std::size_t i = 0; i < curves.fadeOut.size(); ++i)
    {
        const auto& out = curves.fadeOut[i];
        const auto& into = curves.fadeIn[i];
        fadeOut.push_back({ out.x, out.y });
        fadeIn.push_back({ into.x, into.y });
        // Canvas y grows downwards, so the larger y is the quieter curve: with y 20 for one and 60
        // for the other, the shade starts at 60 and fills only what lies beneath both.
        lower.push_back({ out.x, std::max(out.y, into.y) });
    }
    const auto shadeBottom = static_cast<float>(whole.getBottom() - 1.5);
    if (const auto shadeLine = polylineWithin(lower, xMin, xMax); ! shadeLine.empty())
    {
        juce::Path shade;
        // The outline starts on the bottom edge below the first point, follows the lower curve and
        // drops back to the bottom below the last, which makes the open line a closed area.
        shade.startNewSubPath(shadeLine.front().x, shadeBottom);
        for (const auto& p : shadeLine)
            shade.lineTo(p);
        shade.lineTo(shadeLine.back().x, shadeBottom);
        shade.closeSubPath();
        g.setColour(juce::Colour(0xFF06111E).withAlpha(0.24f));
        g.fillPath(shade);
    }
    g.setColour(juce::Colours::white.withAlpha(0.72f));
    const juce::PathStrokeType stroke(1.05f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    for (const auto* curve : { &fadeOut, &fadeIn })
    {
        const auto line = polylineWithin(*curve, xMin, xMax);
        if (line.size() < 2)
            continue;
        juce::Path path;
        path.startNewSubPath(line.front());
        for (std::size_t i = 1; i < line.size(); ++i)
            path.lineTo(line[i]);
        g.strokePath(path, stroke);
    }
}

// Works in two passes: it first collects the edges in paint order, then draws each one with the
// clips above it cut away. The second pass depends on that order, since a later entry counts as
// lying on top.
void TimelinePainter::drawMidiStackEdges(juce::Graphics& g, const std::set<int>& stacks, const TimelineCollapsedGroupSummaries& summaries,
                                         TimelinePaintSprites& sprites) const
{
    if (stacks.empty())
        return;
    struct Edge
    {
        ClipFrame frame;
        bool selectedInner = false;
    };
    std::vector<Edge> edges;
    const auto collect = [&](int i, bool dragged) {
        if (stacks.count(i) == 0 || ! validClip(i))
            return;
        // A clip whose loop or trim gesture is in progress gets no edge from here.
        if ((in.gestures.loop.has_value() && in.gestures.loop->clipIndex == i) || in.gestures.trimClipIndex == i)
            return;
        if (representedByGroup(i, summaries))
            return;
        const auto frame = clipFrameForDraw(i, dragged);
        if (! frame.has_value())
            return;
        // The inner line is kept for selected clips at rest that are larger than 16 pixels both
        // ways.
        const bool inner = isClipSelected(i) && ! dragged && frame->rect.getWidth() > 16.0f && frame->rect.getHeight() > 16.0f;
        edges.push_back({ *frame, inner });
    };
    const bool multi = isMultiClipDrag();
    const auto beingDragged = [&](int i) { return multi ? isClipSelected(i) : in.gestures.dragClipIndex == i; };
    for (const auto i : clipPaintOrder())
        if (! beingDragged(i))
            collect(i, false);
    // Dragged clips are collected last, which puts them on top of the resting ones; the first loop
    // left them out so that none is listed twice.
    if (multi)
    {
        for (const auto i : in.selectedClipIndices)
            collect(static_cast<int>(i), true);
    }
    else if (in.gestures.dragClipIndex.has_value())
        collect(static_cast<int>(*in.gestures.dragClipIndex), true);

    const auto canvas = paintedCanvas(g, in.canvasWidth);
    for (std::size_t e = 0; e < edges.size(); ++e)
    {
        const auto& edge = edges[e];
        const juce::Graphics::ScopedSaveState saved(g);
        // The widest stroke is 4 pixels and centred on the outline, so it reaches 2 pixels outside
        // the frame; the clip region leaves room for that.
        g.reduceClipRegion(clipAround(g, edge.frame.rect.toDouble(), 4));
        if (g.isClipEmpty())
            continue;
        // A clip beneath a later one shows no edge inside it.
        for (auto later = e + 1; later < edges.size(); ++later)
        {
            const auto& other = edges[later].frame;
            if (other.row != edge.frame.row || ! other.rect.intersects(edge.frame.rect))
                continue;
            const auto grown = other.rect.expanded(1.0f);
            // The rectangle is cut to the canvas before it is rounded to integers, as a clip at
            // high zoom can be far wider than the view.
            if (const auto cut = cutToCanvas(grown.getX(), grown.getY(), grown.getRight(), grown.getBottom(), canvas, offCanvasMargin))
                g.excludeClipRegion(cut->getSmallestIntegerContainer());
        }
        TimelineSpriteLook look;
        look.kind = stackEdgeSprite;
        // The colour enters the look only when the inner line is drawn. Otherwise it is 0, so
        // unselected clips on rows of different accents can share a picture.
        look.colours = edge.selectedInner ? stackInnerColour(edge.frame.row).getARGB() : 0u;
        // One bit for each thing that changes the drawing: a selected clip with a square left side
        // gives 1 + 4 = 5.
        look.flags = (edge.frame.squareLeft ? 1u : 0u) | (edge.frame.squareRight ? 2u : 0u) | (edge.selectedInner ? 4u : 0u);
        sprites.draw(look, edge.frame.rect.toDouble(), 2.0, [&](juce::Graphics& target, juce::Rectangle<float> at) {
            auto frame = edge.frame;
            frame.rect = at;
            paintMidiStackEdge(target, frame, edge.selectedInner);
        });
    }
}

// Serves both the sprite's look and the painting, so the two agree on the colour. It is the row's
// accent moved 34% towards white, or a fixed orange for a row without an accent.
juce::Colour TimelinePainter::stackInnerColour(int row) const
{
    const auto accent = rowAccentColor(row);
    return accent.has_value() ? accent->interpolatedWith(juce::Colours::white, 0.34f).withAlpha(0.95f) : juce::Colour(0xFFFFA04A);
}

void TimelinePainter::paintMidiStackEdge(juce::Graphics& g, const ClipFrame& frame, bool selectedInner) const
{
    const auto& r = frame.rect;
    const bool small = r.getWidth() < 12.0f || r.getHeight() < 12.0f;
    const auto path = framePath(r, frame.squareLeft, frame.squareRight);
    g.setColour(juce::Colour(0xFF0C1016).withAlpha(0.95f));
    // The light stroke goes over the middle of this dark one: widths 4 and 2 leave one dark pixel
    // on either side, and a small clip gets 2 and 1.25 so the edge doesn't fill it.
    g.strokePath(path, juce::PathStrokeType(small ? 2.0f : 4.0f));
    g.setColour(juce::Colour(0xFFF5F8FC));
    g.strokePath(path, juce::PathStrokeType(small ? 1.25f : 2.0f));
    const auto inner = r.reduced(2.0f);
    if (! selectedInner || ! (inner.getWidth() > 1.0f) || ! (inner.getHeight() > 1.0f))
        return;
    g.setColour(stackInnerColour(frame.row));
    g.strokePath(framePath(inner, frame.squareLeft, frame.squareRight, 4.0f), juce::PathStrokeType(2.0f));
}

} // namespace tramelo
