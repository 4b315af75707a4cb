/*
 * Paints the clip timeline in one pass from a fixed set of inputs, and decides whether a newer
 * painter's picture would differ from an older one's. The constructor digests the list inputs
 * once; shouldRepaint compares plain values first, then the digests, then the lists behind them. A
 * paint builds up from lanes, marked boxes and grid to clips, dragged clips, crossfades, and
 * finally edges and handles. placementFor gives a clip its time and row, shifted during a drag,
 * and time becomes pixels as (time - scrollMs) * pixelsPerMs. The clips of one paint share a
 * TimelinePaintSprites, so equal shapes can be copied. The playhead has a painter of its own, so
 * that it can move without the clips being redrawn.
 */
#include "app/screens/audio_timeline_pro/timeline_painter.h"

#include "app/screens/audio_timeline_pro/timeline_clip_hit_order.h"
#include "app/screens/audio_timeline_pro/timeline_clip_overlaps.h"
#include "app/screens/audio_timeline_pro/timeline_clip_waveform_step.h"
#include "app/screens/audio_timeline_pro/timeline_grid_paint.h"
#include "app/screens/audio_timeline_pro/timeline_paint_bounds.h"
#include "app/screens/audio_timeline_pro/timeline_waveform_painter.h"
#include "app/screens/audio_timeline_pro/waveform_drawing_cache.h"
#include "app/widgets/editor_track_ui.h"
#include "embedding/common/gain_scale.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
// Canvas offset of the master lane's top; rowTopForIndex adds it again below the lane, so the two
// have to stay the same number.
constexpr double masterLaneTop = 10.0;

// A 64-bit combine; equal digests are checked against the lists themselves.
struct Digest
{
    std::uint64_t value = 0x9E3779B97F4A7C15ull;
    // The value is mixed by itself, then folded in with shifts of the running value, so the order
    // of the calls counts: adding 1 then 2 does not give what 2 then 1 gives.
    void add(std::uint64_t v) noexcept
    {
        v ^= v >> 33;
        v *= 0xFF51AFD7ED558CCDull;
        v ^= v >> 33;
        value ^= v + 0x9E3779B97F4A7C15ull + (value << 6) + (value >> 2);
    }
};

// Thousandths decide equality of doubles; infinities and NaN count as 0.
std::int64_t thousandths(double v) noexcept
{
    if (! std::isfinite(v))
        return 0;
    // The clamp keeps the product within the range of a 64-bit integer, since llround has no
    // defined result beyond it. 1.0 and 1.0004 both give 1000 and so count as equal, while 1.0006
    // gives 1001.
    return static_cast<std::int64_t>(std::llround(std::clamp(v * 1000.0, -9.0e18, 9.0e18)));
}

// The size goes in first, so an empty list and a list holding a single zero get different input.
// Elements are cast to 64 bits, so this serves integer and bool lists; fractions would be cut off,
// which is why doubles have their own function.
template <typename List>
std::uint64_t hashList(const List& list)
{
    Digest d;
    d.add(list.size());
    for (const auto& v : list)
        d.add(static_cast<std::uint64_t>(v));
    return d.value;
}

// Uses the same rounding as sameThousandths. Lists which that function calls equal must get equal
// digests here, or a jitter below a thousandth would force a repaint.
std::uint64_t hashDoubleList(const std::vector<double>& list)
{
    Digest d;
    d.add(list.size());
    for (const auto v : list)
        d.add(static_cast<std::uint64_t>(thousandths(v)));
    return d.value;
}

// The four-iterator form of std::equal also compares the lengths, so a list that only grew at its
// end is unequal and nothing is read past the shorter one.
bool sameThousandths(const std::vector<double>& a, const std::vector<double>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](double x, double y) { return thousandths(x) == thousandths(y); });
}

// std::hash promises equal results only within one run of the program, so digests built on it are
// for comparing painters in memory, not for storing.
std::uint64_t hashString(const std::string& s)
{
    return std::hash<std::string> {}(s);
}

// Leaves out whether a row is an instrument lane. rowInstrumentHash digests that, while
// sameRowIdentities checks both together; a new field that changes the picture belongs in the
// digest and in the comparison.
std::uint64_t rowIdentityHash(const std::vector<TimelineRow>& rows)
{
    Digest d;
    d.add(rows.size());
    for (const auto& row : rows)
    {
        Digest r;
        r.add(static_cast<std::uint64_t>(row.rowId));
        r.add(static_cast<std::uint64_t>(row.color));
        r.add(hashString(row.groupId));
        d.add(r.value);
    }
    return d.value;
}

std::uint64_t rowInstrumentHash(const std::vector<TimelineRow>& rows)
{
    Digest d;
    d.add(rows.size());
    for (const auto& row : rows)
        d.add(row.isInstrumentLane() ? 1u : 0u);
    return d.value;
}

// Takes the same three fields, at the same rounding, as sameLayouts. A row scrolled by less than a
// thousandth of a pixel can therefore keep its digest.
std::uint64_t visibleRowLayoutsHash(const std::vector<TimelineVisibleRowLayout>& layouts)
{
    Digest d;
    d.add(layouts.size());
    for (const auto& layout : layouts)
    {
        d.add(static_cast<std::uint64_t>(layout.rowIndex));
        d.add(static_cast<std::uint64_t>(thousandths(layout.top)));
        d.add(static_cast<std::uint64_t>(thousandths(layout.height)));
    }
    return d.value;
}

bool sameRowIdentities(const std::vector<TimelineRow>& a, const std::vector<TimelineRow>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TimelineRow& x, const TimelineRow& y) {
        return x.rowId == y.rowId && x.color == y.color && x.groupId == y.groupId && x.isInstrumentLane() == y.isInstrumentLane();
    });
}

bool sameLayouts(const std::vector<TimelineVisibleRowLayout>& a, const std::vector<TimelineVisibleRowLayout>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.rowIndex == y.rowIndex && thousandths(x.top) == thousandths(y.top) && thousandths(x.height) == thousandths(y.height);
    });
}

} // namespace

juce::Path TimelinePainter::framePath(juce::Rectangle<float> r, bool squareLeft, bool squareRight, float radius)
{
    juce::Path p;
    // The four flags run top left, top right, bottom left, bottom right. Each side's flag appears
    // twice because a side the canvas cuts loses both its corners together.
    p.addRoundedRectangle(r.getX(), r.getY(), r.getWidth(), r.getHeight(), radius, radius, ! squareLeft, ! squareRight, ! squareLeft,
                          ! squareRight);
    return p;
}

TimelinePainter::TimelinePainter(TimelinePainterInputs inputs) : in(std::move(inputs))
{
    // An empty timeline takes the place of a null view, so everything after this line, the digests
    // below included, may dereference in.view without a check.
    if (in.view == nullptr)
        in.view = std::make_shared<const AudioCanvasTimeline>();
    hashes.hiddenRows = hashList(in.hiddenRows); // a set iterates ascending
    hashes.selection = hashList(in.selectedClipIndices);
    hashes.rowExpanded = hashList(in.rowExpanded);
    hashes.rowTabs = hashList(in.rowTabs);
    hashes.rowPanelHeights = hashDoubleList(in.rowPanelHeights);
    hashes.expandedPanelHeights = hashDoubleList(in.expandedPanelHeights);
    hashes.recordingPeaks = hashDoubleList(in.view->recordingPeaks);
    hashes.recordingPeakTimes = hashDoubleList(in.view->recordingPeakTimesMs);
    hashes.rowInstrument = rowInstrumentHash(rows());
    hashes.rowIdentity = rowIdentityHash(rows());
    hashes.visibleRowLayouts = visibleRowLayoutsHash(in.visibleRowLayouts);
}

// Runs after the digests were found equal and catches two different lists that happen to share
// one. Indices, flags and ids must match exactly, measures in doubles to the thousandth. A list
// added to the digests needs its line here too.
bool TimelinePainter::listsEqual(const TimelinePainter& old) const
{
    const auto& o = old.in;
    return in.hiddenRows == o.hiddenRows && in.selectedClipIndices == o.selectedClipIndices && in.rowExpanded == o.rowExpanded
        && in.rowTabs == o.rowTabs && sameThousandths(in.rowPanelHeights, o.rowPanelHeights)
        && sameThousandths(in.expandedPanelHeights, o.expandedPanelHeights) && sameRowIdentities(rows(), old.rows())
        && sameLayouts(in.visibleRowLayouts, o.visibleRowLayouts) && sameThousandths(in.view->recordingPeaks, o.view->recordingPeaks)
        && sameThousandths(in.view->recordingPeakTimesMs, o.view->recordingPeakTimesMs);
}

// The cheap comparisons of single values come first and return early; walking the lists is left
// for last. Any input that changes the picture has to be compared somewhere in here, or the old
// picture stays on screen.
bool TimelinePainter::shouldRepaint(const TimelinePainter& old) const
{
    const auto& o = old.in;
    const auto& v = *in.view;
    const auto& ov = *o.view;
    const auto& g = in.gestures;
    const auto& og = o.gestures;
    // In this pass the playhead feeds only the recording preview, so its movement counts while
    // either side records. Checking the old side too clears the preview when recording stops.
    if ((v.isRecording || ov.isRecording) && in.playheadX != o.playheadX)
        return true;
    // The preview playhead is compared only while a loop is shown on either side; without one it
    // has no effect on drawLoopPreview.
    if (g.loop != og.loop || ((g.loop.has_value() || og.loop.has_value()) && in.loopPreviewPlayheadMs != o.loopPreviewPlayheadMs))
        return true;
    if (v.tempoBpm != ov.tempoBpm || v.timeSignatureNumerator != ov.timeSignatureNumerator
        || v.timeSignatureDenominator != ov.timeSignatureDenominator || in.scrollMs != o.scrollMs || in.pixelsPerMs != o.pixelsPerMs
        || in.canvasWidth != o.canvasWidth || in.rulerHeight != o.rulerHeight || in.rowHeight != o.rowHeight
        || in.masterLaneHeight != o.masterLaneHeight || v.crossfadeMode != ov.crossfadeMode || in.verticalOffset != o.verticalOffset)
        return true;
    // The stack order map itself is not compared, only clipStackOrderCount. Whoever changes the
    // order has to change that number as well for the new order to be painted.
    if (in.primarySelectedClipIndex != o.primarySelectedClipIndex || g.clipStackOrderCount != og.clipStackOrderCount
        || g.dragClipIndex != og.dragClipIndex || g.dragTargetStartMs != og.dragTargetStartMs || g.dragTargetRow != og.dragTargetRow)
        return true;
    if (in.stretchToolActive != o.stretchToolActive || g.trimClipIndex != og.trimClipIndex)
        return true;
    // A negative waveform generation repaints every time, even when both sides hold the same
    // negative number. drawClip likewise does not count on the waveform cache then.
    if (v.waveformGeneration != ov.waveformGeneration || v.waveformGeneration < 0 || ov.waveformGeneration < 0
        || in.waveformDetailRevision != o.waveformDetailRevision || in.devicePixelRatio != o.devicePixelRatio)
        return true;
    if (in.visibleClipIndices != o.visibleClipIndices || in.divisionsPerBar != o.divisionsPerBar || in.foregroundGrid != o.foregroundGrid
        || g.highlight != og.highlight || g.drop != og.drop || g.cut != og.cut)
        return true;
    if (v.isRecording != ov.isRecording || v.recordingPreviewRowIndex != ov.recordingPreviewRowIndex
        || v.recordingStartMs != ov.recordingStartMs)
        return true;
    if (in.audioClipLabel != o.audioClipLabel || in.midiClipLabel != o.midiClipLabel)
        return true;
    // The digests of the lists, and on equal digests the lists themselves.
    return ! (hashes == old.hashes) || ! listsEqual(old);
}

// ---- Clip measures

double TimelinePainter::clipStart(const EditorClip& clip) const
{
    const auto& f = in.view->callbacks.clipStartMs;
    // Without a callback the clip's offset is scaled by 1000 to milliseconds: an offset of 2.5
    // gives 2500.
    return f ? f(clip) : clip->offset * 1000.0;
}

double TimelinePainter::clipDuration(const EditorClip& clip) const
{
    const auto& f = in.view->callbacks.clipTimelineDurationMs;
    // The fallback of 0 means that without this callback no clip reaches the canvas: drawClip
    // drops anything half a pixel wide or less.
    return f ? f(clip) : 0.0;
}

double TimelinePainter::clipTrimStart(const EditorClip& clip) const
{
    const auto& f = in.view->callbacks.clipTrimStartMs;
    return f ? f(clip) : 0.0;
}

double TimelinePainter::clipTrimEnd(const EditorClip& clip) const
{
    const auto& f = in.view->callbacks.clipTrimEndMs;
    // Falls back to the timeline duration, which together with a trim start of 0 makes the
    // waveform's stretch ratio 1.
    return f ? f(clip) : clipDuration(clip);
}

// A row without an entry in rowTops gets the place right below the master lane: with a lane height
// of 40 that is 50. The result is in content coordinates; callers pass it through canvasY.
double TimelinePainter::rowTopForIndex(int row) const
{
    if (row >= 0 && row < static_cast<int>(in.rowTops.size()))
        return in.rowTops[static_cast<std::size_t>(row)];
    return in.masterLaneHeight + masterLaneTop;
}

// The primary selection counts even when it is missing from the list of selected clips, so a
// single selected clip needs no list entry to look selected.
bool TimelinePainter::isClipSelected(int clipIndex) const
{
    return clipIndex == in.primarySelectedClipIndex
        || std::find(in.selectedClipIndices.begin(), in.selectedClipIndices.end(), clipIndex) != in.selectedClipIndices.end();
}

// A colour of 0 means the row has none. Callers then get no value and use the neutral clip colours
// instead of a fully transparent one.
std::optional<juce::Colour> TimelinePainter::rowAccentColor(int row) const
{
    if (row < 0 || row >= static_cast<int>(rows().size()))
        return std::nullopt;
    const auto colour = rows()[static_cast<std::size_t>(row)].color;
    if (colour == 0)
        return std::nullopt;
    return juce::Colour(static_cast<juce::uint32>(colour & 0xFFFFFFFF));
}

double TimelinePainter::clipEffectiveGainLinear(const AudioTrack& clip) const
{
    auto gain = gainUiToLinear(clip.gain);
    // The normalising gain applies to audio clips only. It is held between 0 and 64, and an
    // infinite or NaN value counts as 1, so one bad number cannot blank or blow up the waveform. A
    // linear gain of 0.5 with a normalising gain of 100 gives 0.5 * 64 = 32.
    if (! clip.isMidi() && clip.normalizeVolume)
        gain *= std::isfinite(clip.normalizeGain) ? std::clamp(clip.normalizeGain, 0.0, 64.0) : 1.0;
    return gain;
}

// The overlap colour wins over both the selection and the row's accent, so an overlapping clip
// stands out whatever its row. A selected one is then told apart by its border alone.
juce::Colour TimelinePainter::clipFillColor(bool overlapping, bool selected, std::optional<juce::Colour> accent)
{
    if (overlapping)
        return juce::Colour(0xFFC06767);
    if (accent.has_value())
        return accent->withAlpha(selected ? 0.88f : 0.7f);
    return juce::Colour(selected ? 0xFFA36D35 : 0xFF6A7A89);
}

juce::Colour TimelinePainter::clipBorderColor(bool selected, std::optional<juce::Colour> accent)
{
    if (accent.has_value())
        return accent->interpolatedWith(juce::Colours::white, selected ? 0.34f : 0.18f).withAlpha(selected ? 0.95f : 0.84f);
    return juce::Colour(selected ? 0xFFFFA04A : 0xFF8191A0);
}

// Clips without a recorded order, and invalid indices, get 0. Clips never moved in the stack thus
// share one level, where their index decides.
int TimelinePainter::clipVisualStackOrderForIndex(int clipIndex) const
{
    if (! validClip(clipIndex))
        return 0;
    const auto& clip = clips()[static_cast<std::size_t>(clipIndex)];
    const auto found = in.gestures.clipStackOrder.find(timelineClipVisualStackKey(clip->clipId, clip->engineClipId, clipIndex));
    return found == in.gestures.clipStackOrder.end() ? 0 : found->second;
}

// Returns the visible clips from bottom to top; a later entry is painted over an earlier one.
// Sorting by stack order, then index, puts clips 3, 5 and 7 in the order 5, 7, 3 when clip 3 has
// order 2 and the others have none.
std::vector<int> TimelinePainter::clipPaintOrder() const
{
    auto order = in.visibleClipIndices;
    // With no orders recorded every key would be 0, so sorting the plain indices gives the same
    // result without the lookups.
    if (in.gestures.clipStackOrder.empty())
    {
        std::sort(order.begin(), order.end());
        return order;
    }
    std::vector<std::pair<int, int>> keyed;
    keyed.reserve(order.size());
    for (const auto i : order)
        keyed.emplace_back(clipVisualStackOrderForIndex(i), i);
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t k = 0; k < keyed.size(); ++k)
        order[k] = keyed[k].second;
    return order;
}

// ---- Drag placement

bool TimelinePainter::isMultiClipDrag() const
{
    const auto& g = in.gestures;
    // All three drag values are required here, which lets placementFor and the group branch
    // dereference them once this function has returned true.
    if (! g.dragClipIndex.has_value() || ! g.dragTargetStartMs.has_value() || ! g.dragTargetRow.has_value())
        return false;
    // The set removes duplicates, so a selection listing clip 4 twice is still one clip. The
    // dragged clip must be part of the selection; dragging an unselected clip moves that clip
    // alone.
    std::set<std::int64_t> selected(in.selectedClipIndices.begin(), in.selectedClipIndices.end());
    return selected.size() >= 2 && selected.count(*g.dragClipIndex) > 0;
}

// clipIndex must be valid, since it indexes the clips directly. Without dragPreview the clip's own
// time and row come back, whatever drag is under way.
TimelinePainter::Placement TimelinePainter::placementFor(int clipIndex, bool dragPreview) const
{
    const auto& clip = clips()[static_cast<std::size_t>(clipIndex)];
    Placement p { clipStart(clip), clipRow(clip) };
    if (! dragPreview)
        return p;
    const auto& g = in.gestures;
    // In a group drag every selected clip moves by the dragged clip's own shift. If that one goes
    // from 1000 to 1500 ms, a clip at 3000 asks for 3500; timelineGroupDragLanding turns the
    // request into the final time and row.
    if (isMultiClipDrag() && isClipSelected(clipIndex) && validClip(static_cast<int>(*g.dragClipIndex)))
    {
        const auto& dragged = clips()[static_cast<std::size_t>(*g.dragClipIndex)];
        const auto landing = timelineGroupDragLanding(p.startMs + *g.dragTargetStartMs - clipStart(dragged), p.row,
                                                      *g.dragTargetRow - clipRow(dragged), static_cast<std::int64_t>(rows().size()));
        return { landing.startMs, static_cast<int>(landing.row) };
    }
    // For a single clip each target replaces its value separately, so a drag with only a new time
    // keeps the row, and one with only a new row keeps the time.
    if (g.dragTargetStartMs.has_value())
        p.startMs = *g.dragTargetStartMs;
    if (g.dragTargetRow.has_value())
        p.row = static_cast<int>(*g.dragTargetRow);
    return p;
}

// MIDI clips belong on instrument lanes and audio clips on the others; a mismatch either way is
// refused.
bool TimelinePainter::rowAllowsClip(int row, const EditorClip& clip) const
{
    if (row < 0 || row >= static_cast<int>(rows().size()))
        return false;
    return rows()[static_cast<std::size_t>(row)].isInstrumentLane() == clip->isMidi();
}

// Returns the row to mark as refusing the drop. No value means nothing to mark, which covers not
// only a valid drop but also no drag, a missing clip, and a target outside the rows or in a
// collapsed group.
std::optional<int> TimelinePainter::invalidDragTargetRow(bool multiClipDrag) const
{
    const auto& g = in.gestures;
    const auto rowCount = static_cast<int>(rows().size());
    if (! g.dragClipIndex.has_value() || ! g.dragTargetRow.has_value() || ! validClip(static_cast<int>(*g.dragClipIndex)))
        return std::nullopt;
    const auto target = static_cast<int>(*g.dragTargetRow);
    if (target < 0 || target >= rowCount || isRowHiddenByCollapsedGroup(target))
        return std::nullopt;
    const auto& dragged = clips()[static_cast<std::size_t>(*g.dragClipIndex)];
    if (! multiClipDrag)
        return rowAllowsClip(target, dragged) ? std::nullopt : std::optional<int>(target);
    for (const auto i : in.selectedClipIndices)
    {
        if (! validClip(static_cast<int>(i)))
            continue;
        const auto& clip = clips()[static_cast<std::size_t>(i)];
        // Only the landing's row is read, so the clip's unshifted start is passed. Using the same
        // function as placementFor keeps the marked row in step with where the preview shows the
        // clip. The first selected clip that does not fit decides.
        const auto row = static_cast<int>(timelineGroupDragLanding(clipStart(clip), clipRow(clip), target - clipRow(dragged), rowCount).row);
        if (isRowHiddenByCollapsedGroup(row) || ! rowAllowsClip(row, clip))
            return row;
    }
    return std::nullopt;
}

std::optional<TimelinePainter::ClipFrame> TimelinePainter::clipFrameForDraw(int clipIndex, bool dragPreview) const
{
    if (! validClip(clipIndex))
        return std::nullopt;
    const auto& clip = clips()[static_cast<std::size_t>(clipIndex)];
    const auto placement = placementFor(clipIndex, dragPreview);
    const auto duration = clipDuration(clip);
    // Written as a negated comparison so that a NaN duration is rejected as well; duration <= 0.0
    // would let it through.
    if (isRowHiddenByCollapsedGroup(placement.row) || ! (duration > 0.0))
        return std::nullopt;
    // Two pixels stay free above the clip, through the offset added to its top, and two below.
    const auto height = in.rowHeight - 4.0;
    if (! (height > 0.0))
        return std::nullopt;
    const auto left = (placement.startMs - in.scrollMs) * in.pixelsPerMs;
    const auto right = left + duration * in.pixelsPerMs;
    if (! std::isfinite(left) || ! std::isfinite(right) || right < 0.0 || left > in.canvasWidth)
        return std::nullopt;
    const auto visibleLeft = std::max(left, 0.0);
    const auto visibleRight = std::min(right, in.canvasWidth);
    if (visibleRight - visibleLeft <= 0.5)
        return std::nullopt;
    const auto top = canvasY(rowTopForIndex(placement.row) + 2.0);
    // The frame is the part on the canvas, with flags for the sides that were cut. The half pixel
    // of slack keeps corners round when rounding alone pushes an edge over: a left of -0.3 stays
    // round, -5 becomes square.
    return ClipFrame { juce::Rectangle<double>(visibleLeft, top, visibleRight - visibleLeft, height).toFloat(), left < -0.5,
                       right > in.canvasWidth + 0.5, placement.row };
}

// ---- The pass

void TimelinePainter::paint(juce::Graphics& g, juce::Rectangle<float> size, juce::Image* bitmap) const
{
    // Restores the colour and clip region the caller had once the pass ends, whichever drawing
    // step changed them.
    const juce::Graphics::ScopedSaveState saved(g);
    drawMasterLaneAndRows(g, bitmap);
    if (const auto& h = in.gestures.highlight)
        drawSegmentBox(g, size, h->row, h->startMs, h->endMs, juce::Colour(43, 136, 222).withAlpha(0.16f),
                       juce::Colour(107, 184, 255).withAlpha(0.58f), 1.2f);
    if (const auto& d = in.gestures.drop)
        drawSegmentBox(g, size, d->row, d->startMs, d->endMs, juce::Colour(d->valid ? 0x7A6EE7B7 : 0x66FF4F5E),
                       juce::Colour(d->valid ? 0xCCB7FFE3 : 0xCCFFB1B8), 1.15f);
    if (! in.foregroundGrid)
        drawGrid(g, bitmap);

    // Overlap colouring and crossfade boxes exclude each other: overlaps are looked up in mode
    // off, crossfade boxes in the three curve modes. In any other mode both stay empty.
    const auto mode = normalizedClipOverlapMode(in.view->crossfadeMode);
    const auto overlapping = mode == "off" ? overlapByClip() : std::set<int> {};
    const auto midiStacks = midiStackByClip();
    const bool crossfades = mode == "linear" || mode == "equal_power" || mode == "s_curve";
    const auto crossfadeBoxes = crossfades ? crossfadeVisuals(mode) : std::vector<TimelineCrossfadeVisual> {};

    const bool multi = isMultiClipDrag();
    drawRefusedDragRow(g);
    // Clips that a collapsed group's summary stands for are skipped in the loops below, so this
    // list has to exist before any clip is drawn.
    const auto summaries = groupSummaries();
    drawCollapsedGroupSummaries(g, summaries);

    {
        // Clips, stack edges and the trim handles may come from pictures.
        ClipLabels labels;
        // While this object lives the canvas copies images at low resampling quality. The inner
        // block ends that before the cut line is drawn.
        TimelinePaintSprites sprites(g, bitmap, in.spriteStore);
        // Clips being dragged are left out of the first loop and drawn after it, which puts them
        // above the resting clips and prevents a second copy at their old place.
        const auto beingDragged = [&](int i) {
            return multi ? isClipSelected(i) : (in.gestures.dragClipIndex.has_value() && *in.gestures.dragClipIndex == i);
        };
        for (const auto i : clipPaintOrder())
            if (! beingDragged(i) && ! representedByGroup(i, summaries))
                drawClip(g, i, false, overlapping, midiStacks, labels, sprites);
        const auto drawDragged = [&](int i) {
            if (validClip(i) && ! representedByGroup(i, summaries))
                drawClip(g, i, true, overlapping, midiStacks, labels, sprites);
        };
        if (multi)
        {
            // Goes through the selection rather than the visible clips: a clip whose own place is
            // off the canvas may be dragged onto it.
            for (const auto i : in.selectedClipIndices)
                drawDragged(static_cast<int>(i));
        }
        else if (in.gestures.dragClipIndex.has_value())
            drawDragged(static_cast<int>(*in.gestures.dragClipIndex));

        drawCrossfadeVisuals(g, crossfadeBoxes, sprites);
        // Turns the playhead's pixel back into time, the inverse of the clip placement: x 200 at
        // 0.1 px per ms and a scroll of 5000 ms is 7000 ms. The check on the scale prevents a
        // division by zero.
        if (in.pixelsPerMs > 0.0)
            drawRecordingPreviewLayer(g, in.playheadX / in.pixelsPerMs + in.scrollMs);

        if (in.foregroundGrid)
            drawGrid(g, bitmap);
        // Comes after the foreground grid, so that grid lines never cross the stack edges or the
        // handles.
        drawMidiStackEdges(g, midiStacks, summaries, sprites);
        drawSelectedClipHandlesOverlay(g, sprites);
    }
    drawCutPreviewLine(g);
}

void TimelinePainter::drawMasterLaneAndRows(juce::Graphics& g, juce::Image* bitmap) const
{
    // The rows cover the canvas: their opaque fills go straight into the
    // bitmap where they can.
    const auto fill = [&](juce::Rectangle<float> area, juce::Colour colour) {
        // Set before the direct fill is tried because the renderer's fillRect below takes its
        // colour from the canvas, while the direct route gets it as an argument.
        g.setColour(colour);
        if (! fillRectIntoBitmap(g, bitmap, area, colour))
            g.fillRect(area);
    };
    const auto width = static_cast<float>(in.canvasWidth);
    if (in.masterLaneHeight > 0.0)
    {
        const auto top = static_cast<float>(canvasY(masterLaneTop));
        const auto bottom = top + static_cast<float>(in.masterLaneHeight);
        fill(juce::Rectangle<float>(0.0f, top, width, bottom - top), juce::Colour(0xFF1D2733));
        fill(juce::Rectangle<float>(0.0f, bottom - 0.5f, width, 1.0f), juce::Colours::white.withAlpha(0.16f));
    }
    const auto rowHeight = static_cast<float>(in.rowHeight);
    const auto lane = widgets::EditorTimelineStyle::laneHeight(rowHeight);
    for (const auto& layout : in.visibleRowLayouts)
    {
        const auto r = layout.rowIndex;
        // rowExpanded has one entry per row and serves as the row count here; a layout for a row
        // beyond it is skipped rather than read out of range.
        if (r < 0 || r >= static_cast<int>(in.rowExpanded.size()))
            continue;
        const auto top = static_cast<float>(canvasY(layout.top));
        // The lane, and the black gap below it: the row is black under its lane.
        fill(juce::Rectangle<float>(0.0f, top, width, lane), juce::Colour(0xFF313131));
        fill(juce::Rectangle<float>(0.0f, top + lane, width, rowHeight - lane), juce::Colours::black);
        const auto panel = r < static_cast<int>(in.expandedPanelHeights.size()) ? static_cast<float>(in.expandedPanelHeights[static_cast<std::size_t>(r)]) : 0.0f;
        if (in.rowExpanded[static_cast<std::size_t>(r)])
            fill(juce::Rectangle<float>(0.0f, top + rowHeight, width, panel), juce::Colour(29, 44, 65).withAlpha(0.46f));
        // The dividing line is centred on the bottom edge of the row and its panel: a row at 100,
        // 60 high with a panel of 40, gets it from 199.5 to 200.5. It is drawn after the panel so
        // that the tint does not cover it.
        fill(juce::Rectangle<float>(0.0f, top + rowHeight + panel - 0.5f, width, 1.0f), juce::Colours::black);
    }
}

// Draws the box for a highlighted time span or a drop target. Hidden rows, spans that are empty or
// reversed, and places that are not finite draw nothing.
void TimelinePainter::drawSegmentBox(juce::Graphics& g, juce::Rectangle<float> size, std::int64_t row, double startMs, double endMs,
                                     juce::Colour fill, juce::Colour outline, float outlineWidth) const
{
    if (row < 0 || row >= static_cast<std::int64_t>(in.rowExpanded.size()) || isRowHiddenByCollapsedGroup(static_cast<int>(row)))
        return;
    const auto x = (startMs - in.scrollMs) * in.pixelsPerMs;
    const auto w = (endMs - in.scrollMs) * in.pixelsPerMs - x;
    if (! std::isfinite(x) || ! std::isfinite(w) || ! (w > 0.0))
        return;
    const auto top = canvasY(rowTopForIndex(static_cast<int>(row)) + 2.0);
    const auto height = static_cast<double>(widgets::EditorTimelineStyle::clipHeight(static_cast<float>(in.rowHeight)));
    // The ends are clamped close to the canvas before the exact cut, so a span reaching far
    // outside never becomes a huge float rectangle. On an 800 px canvas, a span from -300 to 200
    // is first cut to -1..200 and then to 0..200. A span wholly to the right gets a negative
    // width, which the check below drops.
    const auto box = juce::Rectangle<double>(std::max(x, -1.0), top, std::min(x + w, in.canvasWidth + 1.0) - std::max(x, -1.0), height)
                         .getIntersection(juce::Rectangle<double>(0.0, 0.0, in.canvasWidth, size.getHeight()));
    if (box.getWidth() <= 0.0 || box.getHeight() <= 0.0)
        return;
    g.setColour(fill);
    g.fillRect(box.toFloat());
    g.setColour(outline);
    g.drawRect(box.toFloat(), outlineWidth);
}

void TimelinePainter::drawGrid(juce::Graphics& g, juce::Image* bitmap) const
{
    // Lines span each lane and nothing else, so they never cross row gaps or
    // expanded panels: the same picture as clipping to the lanes, without a
    // clip path to intersect every line with.
    const auto width = static_cast<float>(in.canvasWidth);
    const auto lane = widgets::EditorTimelineStyle::laneHeight(static_cast<float>(in.rowHeight));
    const auto& v = *in.view;
    // Lanes outside the region being repainted are skipped before their grid lines are worked out.
    const auto clip = g.getClipBounds().toFloat();
    const auto gridIn = [&](juce::Rectangle<float> area) {
        if (area.getHeight() > 0.0f && area.intersects(clip))
            paintTimelineGrid(g, area, v.timeSignatureDenominator, v.timeSignatureNumerator, in.divisionsPerBar, v.tempoBpm, in.pixelsPerMs,
                              in.scrollMs, in.canvasWidth, bitmap);
    };
    if (in.masterLaneHeight > 0.0)
        gridIn({ 0.0f, static_cast<float>(canvasY(masterLaneTop)), width, static_cast<float>(in.masterLaneHeight) });
    for (const auto& layout : in.visibleRowLayouts)
        gridIn({ 0.0f, static_cast<float>(canvasY(layout.top)), width, lane });
}

void TimelinePainter::drawRefusedDragRow(juce::Graphics& g) const
{
    // Marks the whole row, not just the clip's place on it. In a group drag this can be another
    // row than the one under the pointer.
    const auto row = invalidDragTargetRow(isMultiClipDrag());
    if (! row.has_value())
        return;
    const auto box = juce::Rectangle<double>(0.0, canvasY(rowTopForIndex(*row)), in.canvasWidth, in.rowHeight).toFloat();
    g.setColour(juce::Colour(0x66FF4F5E));
    g.fillRect(box);
    g.setColour(juce::Colour(0xCCFFB1B8));
    g.drawRect(box.reduced(1.0f), 1.2f);
}

// Draws one clip by the cheapest route that fits. A clip wholly on the canvas and without waveform
// or notes is a picture as a whole; one with content gets its fill and content drawn here and its
// label and border from a picture; a clip that is cut, trimmed or loop previewed is drawn layer by
// layer.
void TimelinePainter::drawClip(juce::Graphics& g, int clipIndex, bool dragPreview, const std::set<int>& overlapping,
                               const std::set<int>& midiStacks, ClipLabels& labels, TimelinePaintSprites& sprites) const
{
    if (! validClip(clipIndex))
        return;
    const auto& clip = clips()[static_cast<std::size_t>(clipIndex)];
    const auto placement = placementFor(clipIndex, dragPreview);
    if (isRowHiddenByCollapsedGroup(placement.row))
        return;
    const auto duration = clipDuration(clip);
    const auto left = (placement.startMs - in.scrollMs) * in.pixelsPerMs;
    const auto right = left + duration * in.pixelsPerMs;
    // A NaN duration ends up in right and is caught here, before any rectangle is built from it.
    if (! std::isfinite(left) || ! std::isfinite(right) || right < 0.0 || left > in.canvasWidth)
        return;
    const auto height = static_cast<double>(widgets::EditorTimelineStyle::clipHeight(static_cast<float>(in.rowHeight)));
    const auto visibleLeft = std::max(left, 0.0);
    const auto visibleRight = std::min(right, in.canvasWidth);
    if (visibleRight - visibleLeft <= 0.5 || height <= 0.0)
        return;
    const auto top = canvasY(rowTopForIndex(placement.row) + 2.0);
    // Waveform columns and notes are placed from the exact frame: as a float, a
    // left edge millions of pixels off the canvas keeps only every second or
    // fourth pixel, and the content would jump while it scrolls.
    const juce::Rectangle<double> exactFull(left, top, right - left, height);
    const auto full = exactFull.toFloat();
    const auto visible = juce::Rectangle<double>(visibleLeft, top, visibleRight - visibleLeft, height).toFloat();
    const bool squareLeft = left < -0.5, squareRight = right > in.canvasWidth + 0.5;
    const bool selected = isClipSelected(clipIndex);
    const auto accent = rowAccentColor(placement.row);
    ClipLook look;
    look.fill = clipFillColor(overlapping.count(clipIndex) > 0, selected, accent);
    if (dragPreview)
        look.fill = look.fill.withAlpha(0.62f);
    look.squareLeft = squareLeft;
    look.squareRight = squareRight;
    // Clips 16 px wide or narrower get no grid and, since hasNotes and the preview below depend on
    // this flag, no notes either.
    look.midiGrid = clip->isMidi() && full.getWidth() > 16.0f;
    // Loop preview comes before trimming, and both before the normal border. They also give a
    // stacked MIDI clip a border it would otherwise leave to drawMidiStackEdges.
    const bool loopPreview = in.gestures.loop.has_value() && in.gestures.loop->clipIndex == clipIndex;
    const bool trimmed = in.gestures.trimClipIndex == clipIndex;
    if (loopPreview)
        look.border = { juce::Colour(0xFF7BE0FF), 2.5f };
    else if (trimmed)
        look.border = { juce::Colour(0xFF69B8FF), 3.0f };
    else if (! (clip->isMidi() && midiStacks.count(clipIndex) > 0)) // stacked MIDI clips get their edges later
        look.border = { clipBorderColor(selected, accent), selected ? 2.0f : 1.0f };

    const bool hasWaveform = ! clip->isMidi() && in.view->callbacks.clipWaveform && [&] {
        const auto waveform = in.view->callbacks.clipWaveform(clip);
        return waveform != nullptr && ! waveform->empty();
    }();
    const bool hasNotes = look.midiGrid && ! clip->midiNotes.empty();
    // A clip wholly on the canvas looks like every other of its size and
    // place: without content of its own, all of it comes from the paint's
    // pictures, and there is nothing to keep its clip for.
    const bool pictured = ! loopPreview && ! trimmed && left >= 0.0 && right <= in.canvasWidth;
    const auto box = full.toDouble();
    // A stroke is centred on its outline, so half of its width lies outside the box: a 2 px border
    // reaches 1 px. A picture made with a smaller reach would cut the border off.
    const auto reach = look.border.has_value() ? look.border->second / 2.0 : 0.0;
    const auto layers = [&](int which) {
        // The layer choice is captured by value because the returned function outlives the
        // parameter; everything else is held by reference and is valid only inside drawClip. One
        // box serves as both visible and full frame, which is right only for a clip that is not
        // cut.
        return [&, which](juce::Graphics& target, juce::Rectangle<float> at) { paintClipLayers(target, at, at, look, *clip, labels, which); };
    };
    if (pictured && ! hasWaveform && ! hasNotes)
    {
        if (g.clipRegionIntersects(clipAround(g, box, 4)))
            sprites.draw(clipSpriteLook(look, *clip, clipLayersAll), box, reach, layers(clipLayersAll), true);
        return;
    }
    // Every mark of a clip lies within its border's width of its frame; a
    // clip outside what is being painted has nothing to draw (the renderer
    // would still build every stroke before finding its clip empty).
    const juce::Graphics::ScopedSaveState kept(g);
    g.reduceClipRegion(clipAround(g, { left, top, right - left, height }, 4));
    const auto drawAudioWaveform = [&](const juce::Path* within, bool wholePixels, const DeviceColumnCut& cut) {
        const auto waveform = in.view->callbacks.clipWaveform ? in.view->callbacks.clipWaveform(clip) : nullptr;
        if (clip->isMidi() || waveform == nullptr || waveform->empty())
            return;
        // Each call narrows the clip region for itself and undoes it on return, so the function
        // can be run several times under different clips.
        const juce::Graphics::ScopedSaveState saved(g);
        if (within != nullptr)
            g.reduceClipRegion(*within);
        // The ratio is how far the trimmed source is stretched: 2000 ms of source over 4000 ms of
        // timeline gives 2. Holding both at 1 ms or more avoids a division by zero.
        const auto ratio = std::max(duration, 1.0) / std::max(clipTrimEnd(clip) - clipTrimStart(clip), 1.0);
        drawTimelineClipWaveform(g, in, clip, exactFull, ratio, clipEffectiveGainLinear(*clip), std::nullopt, wholePixels, sprites.canvasBitmap(), cut);
    };
    if (g.isClipEmpty())
    {
        // Nothing of it shows, but its waveform goes through the cache as when
        // it is drawn, so the rows just outside the canvas come in ready.
        drawAudioWaveform(nullptr, false, {});
        return;
    }

    const auto visiblePath = framePath(visible, squareLeft, squareRight);
    // The direct fill reports false when it has drawn nothing, so the path fill can follow without
    // covering the area twice; with a translucent colour that would show.
    if (! fillFrameIntoBitmap(g, sprites.canvasBitmap(), visiblePath, visible, squareLeft, squareRight, frameRadius, look.fill))
        paintClipLayers(g, visible, full, look, *clip, labels, clipLayerFill);
    if (! clip->isMidi())
    {
        // Split at the rounded ends where columns are drawn directly (the
        // cache builds no more tiles this frame, or is not used) or tiles go
        // straight into the canvas's bitmap. Through the renderer, copying
        // tiles costs the same under either clip, and one clip less than three.
        const auto* cache = in.waveformCache;
        const bool direct = cache == nullptr || cache->isDisposed() || in.view->waveformGeneration < 0
            || cache->tilesBuiltThisFrame() >= WaveformDrawingCache::maxTilesBuiltPerFrame;
        if (direct || sprites.canvasBitmap() != nullptr)
            TimelineWaveformPainter::drawInsideFrame(g, visiblePath, visible, squareLeft, squareRight, in.devicePixelRatio, drawAudioWaveform,
                                                     bitmapAtWholeScale(g, sprites.canvasBitmap(), in.devicePixelRatio) != nullptr, frameRadius);
        else
            drawAudioWaveform(&visiblePath, false, {});
    }
    else if (look.midiGrid)
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(visiblePath);
        // Notes follow the clip's own source tempo; the project's tempo is used only when the clip
        // has none above 0.
        const auto tempo = clip->sourceTempoBpm > 0.0 ? clip->sourceTempoBpm : in.view->tempoBpm;
        drawMidiPreview(g, exactFull, clip->midiNotes, clipTrimStart(clip), clipTrimEnd(clip), tempo);
    }
    // Over its own content, a clip wholly on the canvas takes its label and
    // border from the paint's pictures.
    if (pictured)
    {
        // The final true promises a clip region cut only by rectangles. It relies on the rounded
        // clips used above for notes and waveform having been undone by their own saved states.
        sprites.draw(clipSpriteLook(look, *clip, clipLayersOver), box, reach, layers(clipLayersOver), true);
        return;
    }
    // Label, loop preview, border, in that order: the loop's tint covers the label, and the border
    // stays clear on top of both.
    paintClipLayers(g, visible, full, look, *clip, labels, clipLayerLabel);
    if (loopPreview && duration > 0.0)
        drawLoopPreview(g, full, placement.startMs, duration);
    paintClipLayers(g, visible, full, look, *clip, labels, clipLayerBorder);
}

// Everything that changes the look of the picture apart from its size and place must go into this
// key; otherwise two different clips would share one picture. The layers are part of it because a
// whole clip and a mere label with border differ at the same size.
TimelineSpriteLook TimelinePainter::clipSpriteLook(const ClipLook& look, const AudioTrack& clip, int layers) const
{
    TimelineSpriteLook key;
    key.kind = layers;
    key.colours = (static_cast<std::uint64_t>(look.fill.getARGB()) << 32) | (look.border.has_value() ? look.border->first.getARGB() : 0u);
    // The low bits hold the border width in quarter pixels, so 2.5 becomes 10, and the flags start
    // at 0x100. A 2 px border on a MIDI clip with a grid gives 0x408. Widths of 64 px or more
    // would run into the flag bits.
    key.flags = (look.border.has_value() ? static_cast<std::uint64_t>(std::lround(look.border->second * 4.0f)) : 0u)
        | (look.squareLeft ? 0x100u : 0u) | (look.squareRight ? 0x200u : 0u) | (look.midiGrid ? 0x400u : 0u);
    // The text is added only when a label is drawn, so that pictures without one are shared by
    // clips with different names.
    if ((layers & clipLayerLabel) != 0)
        key.text = clipLabelText(clip, in);
    return key;
}

// Draws the requested layers in a fixed order from the fill up to the border. The frame follows
// visible, the part on the canvas, while label and grid follow full, so that a cut clip's grid
// keeps its place as it scrolls.
void TimelinePainter::paintClipLayers(juce::Graphics& g, juce::Rectangle<float> visible, juce::Rectangle<float> full, const ClipLook& look,
                                      const AudioTrack& clip, ClipLabels& labels, int layers) const
{
    // A call for the label alone leaves before the frame's path is built, as it has no use for it.
    if ((layers & (clipLayerFill | clipLayerGrid | clipLayerBorder)) == 0)
    {
        if ((layers & clipLayerLabel) != 0)
            drawClipLabel(g, full, clip, labels);
        return;
    }
    // A picture's own box is its visible part.
    const auto visiblePath = framePath(visible, look.squareLeft, look.squareRight);
    if ((layers & clipLayerFill) != 0)
    {
        g.setColour(look.fill);
        g.fillPath(visiblePath);
    }
    if ((layers & clipLayerGrid) != 0 && look.midiGrid)
    {
        const juce::Graphics::ScopedSaveState saved(g);
        g.reduceClipRegion(visiblePath);
        drawMidiPreview(g, full.toDouble(), {}, 0.0, 1.0, 120.0); // no notes: the grid lines only
    }
    if ((layers & clipLayerLabel) != 0)
        drawClipLabel(g, full, clip, labels);
    if ((layers & clipLayerBorder) != 0 && look.border.has_value())
    {
        g.setColour(look.border->first);
        g.strokePath(visiblePath, juce::PathStrokeType(look.border->second));
    }
}

// Needs a loop in the gestures and a duration above 0, by which xOf divides; drawClip checks both
// before calling.
void TimelinePainter::drawLoopPreview(juce::Graphics& g, juce::Rectangle<float> full, double s, double duration) const
{
    const auto& loop = *in.gestures.loop;
    const auto e = s + duration;
    const auto anchor = std::clamp(loop.startMs.value_or(s), s, e);
    // The running preview playhead is used while it lies within the clip; otherwise the loop's own
    // position, and failing that its start. The clamp below keeps it from falling left of the
    // start, so the played part never has a negative width.
    auto position = in.loopPreviewPlayheadMs >= s && in.loopPreviewPlayheadMs <= e ? in.loopPreviewPlayheadMs : loop.positionMs.value_or(anchor);
    position = std::clamp(position, anchor, e);
    // Maps time linearly onto the clip's full frame: with a start of 1000 ms, a duration of 2000,
    // a width of 400 and a left edge at 50, the time 2000 lands at x 250.
    const auto xOf = [&](double t) { return static_cast<float>((t - s) / duration * full.getWidth() + full.getX()); };
    const juce::Graphics::ScopedSaveState saved(g);
    // Keeps the wide stem from spilling over a neighbouring clip when the position is at the
    // clip's very start or end.
    g.reduceClipRegion(full.toNearestIntEdges());
    const juce::Colour cyan(0xFF7BE0FF);
    g.setColour(cyan.withAlpha(0.15f));
    g.fillRect(full);
    const auto xa = xOf(anchor);
    const auto xp = xOf(position);
    if (xp > xa + 0.5f)
    {
        g.setColour(cyan.withAlpha(0.24f));
        g.fillRect(juce::Rectangle<float>(xa, full.getY(), xp - xa, full.getHeight()));
    }
    juce::Path stem;
    stem.startNewSubPath(xp, full.getY() + 3.0f);
    stem.lineTo(xp, full.getBottom() - 3.0f);
    g.setColour(cyan.withAlpha(0.54f));
    // The wide cyan stroke goes first, as a glow; the thin white one on the same path must follow
    // it to stay visible.
    g.strokePath(stem, juce::PathStrokeType(5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour(juce::Colours::white.withAlpha(0.92f));
    g.strokePath(stem, juce::PathStrokeType(1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Draws the line from the top of the ruler to the canvas's bottom, leaving out the expanded
// panels. The panels are collected as gaps, and the pieces between them are filled.
void TimelinePainter::drawPlayhead(juce::Graphics& g, float canvasHeight) const
{
    const auto x = in.playheadX;
    if (! std::isfinite(x))
        return;
    // The ruler lies above the canvas's zero, so the line starts at a negative y.
    const auto ruler = -in.rulerHeight;
    std::vector<std::pair<double, double>> gaps;
    for (int r = 0; r < static_cast<int>(in.rowExpanded.size()); ++r)
    {
        const auto panel = r < static_cast<int>(in.expandedPanelHeights.size()) ? in.expandedPanelHeights[static_cast<std::size_t>(r)] : 0.0;
        if (isRowHiddenByCollapsedGroup(r) || ! in.rowExpanded[static_cast<std::size_t>(r)] || ! (panel > 0.0))
            continue;
        const auto top = canvasY(rowTopForIndex(r)) + in.rowHeight;
        gaps.emplace_back(top, top + panel);
    }
    // The walk below moves strictly downwards and needs the gaps by their top edge, an order that
    // the row indices alone do not promise.
    std::sort(gaps.begin(), gaps.end());
    g.setColour(juce::Colour(0xFFFF9D47));
    const auto segment = [&](double from, double to) {
        if (to > from)
            g.fillRect(juce::Rectangle<double>(x - 1.0, from, 2.0, to - from).toFloat());
    };
    // y is the point down to which the line has been dealt with. With a ruler of 30, a bottom of
    // 500 and one gap from 100 to 180, the pieces are -30 to 100 and 180 to 500.
    auto y = ruler;
    const double bottom = canvasHeight;
    for (const auto& [from, to] : gaps)
    {
        const auto a = std::clamp(from, ruler, bottom);
        const auto b = std::clamp(to, ruler, bottom);
        if (b <= a)
            continue;
        if (a > y)
            segment(y, a);
        // Taking the larger value handles overlapping gaps: a gap that ends inside an earlier one
        // must not move y back up and draw across a panel.
        y = std::max(y, b);
        if (y >= bottom)
            return;
    }
    segment(y, bottom);
}

bool TimelinePlayheadPainter::shouldRepaint(const TimelinePlayheadPainter& old) const
{
    // A moved playhead repaints this painter at once, whereas TimelinePainter ignores the move
    // unless a recording is on. Other changes, such as an opened panel that shifts the gaps, come
    // in through the shared comparison.
    return painter().inputs().playheadX != old.painter().inputs().playheadX || painter().shouldRepaint(old.painter());
}

void TimelinePlayheadPainter::paint(juce::Graphics& g, juce::Rectangle<float> size) const
{
    painter().drawPlayhead(g, size.getHeight());
}

} // namespace tramelo
