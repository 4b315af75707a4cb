// The clip popups of the clip gestures member: which actions the
// selected-clip popup offers and where it stands, the split check, where the
// paste and region popups stand, and what their actions do. An action whose
// callback the editor does not give is not offered. Work an action starts is
// not awaited by the tap; its failure goes to the debug sink.
#include "app/screens/audio_timeline_pro/timeline_clip_gestures.h"

#include "app/core/start_without_waiting.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/screens/audio_timeline_pro/timeline_row_geometry.h"
#include "app/screens/audio_timeline_pro/timeline_row_visibility.h"
#include "app/screens/audio_timeline_pro/timeline_state_host.h"
#include "app/screens/audio_timeline_pro/timeline_viewport.h"

#include <algorithm>
#include <cmath>

namespace tramelo
{
namespace
{
using Rect = TimelineClipGestures::Rect;

// The gap kept between the selected-clip popup and both the clips it stands by and the left and
// right canvas edges.
constexpr double popupInset = 4.0;
// How far inside the clip's left and right edges the popup's centre is held when it follows a
// stored time.
constexpr double anchorInset = 6.0;
constexpr double minimumPopupWidth = 84.0;
constexpr double topMargin = 2.0;
// Measured in the clip's source material, not on the timeline, so for a stretched clip the two
// lengths differ.
constexpr double minimumSourceEachSideMs = 50.0;
constexpr double pastePopupWidth = 79.0;
constexpr double pastePopupGap = 40.0;
constexpr double regionPopupWidth = 156.0;
constexpr double regionPopupGap = 8.0;
// The top given to a popup that keeps its bounds but has no place in view, so callers still
// receive a rectangle.
constexpr double outOfViewTop = -100.0;

template <typename T>
bool has(const std::function<T>& f) noexcept
{
    return static_cast<bool>(f);
}

// The answer stays false when the callback is not set or when the guarded call ends before
// assigning it, so a failing question hides its action. Args is deduced from the callback's
// signature and from the arguments alike, so the two must match exactly, without conversion.
template <typename R, typename... Args>
bool asks(const std::function<R(Args...)>& question, Args... args)
{
    bool answer = false;
    if (question)
        guardedTimelineCall("clip popup question", [&] { answer = question(args...); });
    return answer;
}
} // namespace

// Maps the playhead proportionally from the clip's timeline span to its trimmed source and wants
// 50 ms of source on both sides. With a clip from 1000 to 3000 ms over 4000 ms of source, a
// playhead at 1500 cuts 1000 ms in and passes; at 1020 it cuts only 40 ms in and is refused.
bool TimelineClipGestures::canCutSelectedClipAtPlayhead(std::int64_t clip) const
{
    const auto span = clipSpanMs(clip);
    const auto& c = view().callbacks;
    if (! span.has_value() || ! c.clipTrimStartMs || ! c.clipTrimEndMs)
        return false;
    const double start = span->startMs;
    const double length = span->endMs - span->startMs;
    const double playhead = currentPlayheadMs();
    // The playhead must lie more than 1 ms inside both ends. The range test is written negated so
    // that a NaN playhead, for which every comparison is false, is refused too. The length test
    // also keeps the division below away from zero.
    if (! std::isfinite(start) || ! std::isfinite(length) || length <= 1.0 || ! (start + 1.0 < playhead && playhead < start + length - 1.0))
        return false;
    const auto& object = view().clips[static_cast<std::size_t>(clip)];
    double trimStart = 0.0, trimEnd = 0.0;
    // Both trims are read in one guarded call, so a failure in either refuses the split instead of
    // computing with a leftover zero.
    if (! guardedTimelineCall("clipTrimStartMs", [&] {
            trimStart = c.clipTrimStartMs(object);
            trimEnd = c.clipTrimEndMs(object);
        }))
        return false;
    const double source = trimEnd - trimStart;
    if (! std::isfinite(source) || source <= 1.0)
        return false;
    const double fraction = std::clamp((playhead - start) / length, 0.0, 1.0);
    const double cut = trimStart + source * fraction;
    return cut - trimStart >= minimumSourceEachSideMs && trimEnd - cut >= minimumSourceEachSideMs;
}

// The size test comes first because front() needs a non-empty selection; a split is offered for
// exactly one clip.
bool TimelineClipGestures::splitAtPlayheadOffered() const
{
    const auto selection = activeSelectedClipIndices();
    return selection.size() == 1 && view().callbacks.onCutClipAt != nullptr && canCutSelectedClipAtPlayhead(selection.front());
}

// An empty selection gives no actions and an invisible layout. During a gesture or box selection
// the actions and width are filled in but visible stays false. When the clips are scrolled out of
// view, visible is true while the bounds keep the out-of-view top. Otherwise the popup is placed
// by the clips.
TimelineClipGestures::SelectedClipPopupLayout TimelineClipGestures::selectedClipPopupLayout(double width, double height) const
{
    SelectedClipPopupLayout layout;
    const double header = TimelineRowGeometry::headerWidth(view().headerWidth);
    layout.bounds = Rect(header, outOfViewTop, 0.0, clipPopupHeight);
    const auto selection = activeSelectedClipIndices();
    if (selection.empty())
        return layout;
    const bool single = selection.size() == 1;
    // With several clips selected the primary index stands in. It may not name a valid clip, hence
    // the validClip tests before the clip's kind is used.
    const auto clip = single ? selection.front() : primarySelectedClipIndex;
    const bool midi = validClip(clip) && isMidiClip(clip);
    const bool audio = validClip(clip) && ! midi;
    const auto& c = view().callbacks;

    // Copy, place clone and delete are added for any non-empty selection. The others depend on the
    // clip's kind, the selection's size and the callbacks given.
    auto& a = layout.actions;
    if (single && midi && has(c.onOpenMidiClipEditor))
        a.push_back(ClipPopupAction::openPianoRoll);
    a.push_back(ClipPopupAction::copy);
    a.push_back(ClipPopupAction::placeClone);
    if (single && has(c.onOpenClipOptions))
        a.push_back(ClipPopupAction::clipSettings);
    if (single && midi && has(c.onOpenMidiInstrumentUiForClip) && asks(c.canOpenMidiInstrumentUiForClip, clip))
        a.push_back(ClipPopupAction::openSynth);
    if (splitAtPlayheadOffered())
        a.push_back(ClipPopupAction::splitAtPlayhead);
    if (single && audio && has(c.onCreateSampler))
        a.push_back(ClipPopupAction::createSampler);
    if (single && audio && has(c.onOpenPitchLab))
        a.push_back(ClipPopupAction::pitchLab);
    if (single && midi && has(c.onReplaceSamplerSource) && asks(c.canReplaceSamplerSource, clip))
        a.push_back(ClipPopupAction::replaceSamplerSource);
    if (selection.size() >= 2 && has(c.onGlueClips))
        a.push_back(ClipPopupAction::glueClips);
    a.push_back(ClipPopupAction::deleteClips);

    // The width grows with the number of actions up to the canvas width less 8, but that cap
    // itself never drops below 84: a canvas 300 wide caps at 292, one 60 wide at 84.
    const double w = std::min(clipPopupActionWidth * static_cast<double>(a.size()), std::max(width - 8.0, minimumPopupWidth));
    layout.bounds.setWidth(w);
    // JUCE's union skips an empty rectangle; a clip of no length still counts.
    std::optional<Rect> extent;
    // Clips for which getClipRect gives nothing are skipped; if none gives a rectangle, extent
    // stays empty and the popup is not shown.
    for (const auto i : selection)
        if (const auto r = getClipRect(i))
            extent = extent.has_value() ? Rect::leftTopRightBottom(std::min(extent->getX(), r->getX()), std::min(extent->getY(), r->getY()),
                                                                   std::max(extent->getRight(), r->getRight()),
                                                                   std::max(extent->getBottom(), r->getBottom()))
                                        : *r;
    if (! extent.has_value() || gestureActive || selectionBoxActive)
        return layout;
    const auto& r = *extent;
    // Clip rectangles are vertically in content coordinates, so the scroll offset is subtracted
    // before comparing with the view's height. Horizontally they are already relative to the
    // canvas.
    const double offset = with.viewport.verticalOffset();
    layout.visible = true;
    if (r.getRight() < 0.0 || r.getX() > width || r.getBottom() < offset || r.getY() > offset + height)
        return layout;

    // The popup is centred on the part of the clips that is in view. For clips from -400 to 200 on
    // a canvas 800 wide, that part is 0 to 200 and the centre 100, not -100. If no more than 1 is
    // in view, the full edges are used.
    const double a0 = std::clamp(r.getX(), 0.0, width);
    const double b0 = std::clamp(r.getRight(), 0.0, width);
    const bool spanCounts = b0 > a0 + 1.0;
    const double left = spanCounts ? a0 : r.getX();
    const double right = spanCounts ? b0 : r.getRight();
    double x = (left + right) / 2.0;
    if (selectedClipPopupMs.has_value())
    {
        const double anchored = with.viewport.xForTime(*selectedClipPopupMs);
        // Clips narrower than twice the inset would turn the limits round, which std::clamp does
        // not allow. From 100 to 108 the inset limits would be 106 and 102, so the plain edges are
        // used instead.
        if (std::isfinite(anchored))
            x = left + anchorInset <= right - anchorInset ? std::clamp(anchored, left + anchorInset, right - anchorInset)
                                                          : std::clamp(anchored, std::min(left, right), std::max(left, right));
    }
    // The header is added because x counts from the canvas, which begins right of it. With a
    // header of 120, a popup 300 wide and x at 100, the left edge would be 70 and is moved to 124.
    // The inner max keeps the upper limit from falling below the lower one.
    const double popupLeft = std::clamp(header + x - w / 2.0, header + popupInset, std::max(header + popupInset, header + width - w - popupInset));
    double top = r.getY() - offset - clipPopupHeight - popupInset;
    // Without room above, the popup goes below the clips. If it does not fit there either, as with
    // clips taller than the view, it stands at the top margin and overlaps them.
    if (top < topMargin)
    {
        const double lowest = std::max(height - clipPopupHeight - topMargin, topMargin);
        const double below = r.getBottom() - offset + popupInset;
        top = below <= lowest ? below : std::clamp(top, topMargin, lowest);
    }
    layout.bounds = Rect(popupLeft, top, w, clipPopupHeight);
    return layout;
}

// The clip and selection are copied before anything runs, because most actions clear the selection
// first and still need to pass on what was selected.
void TimelineClipGestures::runSelectedClipPopupAction(ClipPopupAction action)
{
    if (current == nullptr)
        return;
    const auto selection = activeSelectedClipIndices();
    const auto clip = selection.size() == 1 ? selection.front() : primarySelectedClipIndex;
    const auto& c = view().callbacks;
    const auto clearing = [&] { setState([&] { clearClipSelection(); }); };
    // The request is made inside the guard, so a failure to start it is caught there as well; what
    // it returns is then started without waiting, labelled with the callback's name.
    const auto start = [&](const char* what, auto&& request) {
        guardedTimelineCall(what, [&] { startWithoutWaiting(request(), std::string("[AudioCanvasTimeline] ") + what); });
    };
    switch (action)
    {
        case ClipPopupAction::openPianoRoll:
            clearing();
            return callTimelineDescription("onOpenMidiClipEditor", c.onOpenMidiClipEditor, clip, std::int64_t { 0 });
        case ClipPopupAction::copy:
            copySelectedClips();
            // The copy reads the selection, so clearing follows it, and only if current is still
            // set afterwards.
            if (current != nullptr)
                clearing();
            return;
        case ClipPopupAction::placeClone: return pasteCopiedClipsAfterSelection();
        case ClipPopupAction::clipSettings:
            clearing();
            return callTimelineDescription("onOpenClipOptions", c.onOpenClipOptions, clip);
        case ClipPopupAction::openSynth:
            clearing();
            if (c.onOpenMidiInstrumentUiForClip)
                start("onOpenMidiInstrumentUiForClip", [&] { return c.onOpenMidiInstrumentUiForClip(clip); });
            return;
        case ClipPopupAction::splitAtPlayhead:
        {
            // The playhead is read before the selection is cleared, so the cut uses the position
            // at the moment of the tap.
            const double at = currentPlayheadMs();
            clearing();
            return callTimelineDescription("onCutClipAt", c.onCutClipAt, clip, at);
        }
        case ClipPopupAction::createSampler:
            clearing();
            if (c.onCreateSampler)
                start("onCreateSampler", [&] { return c.onCreateSampler(clip); });
            return;
        // Opening the pitch lab leaves the selection as it is, unlike the other actions that open
        // something.
        case ClipPopupAction::pitchLab:
            if (c.onOpenPitchLab)
                start("onOpenPitchLab", [&] { return c.onOpenPitchLab(clip); });
            return;
        case ClipPopupAction::replaceSamplerSource:
            clearing();
            if (c.onReplaceSamplerSource)
                start("onReplaceSamplerSource", [&] { return c.onReplaceSamplerSource(clip); });
            return;
        case ClipPopupAction::glueClips:
            clearing();
            if (c.onGlueClips)
                start("onGlueClips", [&] { return c.onGlueClips(selection); });
            return;
        case ClipPopupAction::deleteClips:
            if (! selection.empty())
                startWithoutWaiting(deleteSelectedClips(), "[AudioCanvasTimeline] delete selected clips");
            return;
    }
}

// Tells whether an action may run now, apart from whether it is offered: place clone is in the
// popup for any selection, yet needs copied clips and permission to change the project.
bool TimelineClipGestures::clipPopupActionRuns(ClipPopupAction action) const
{
    switch (action)
    {
        case ClipPopupAction::placeClone: return view().hasCopiedClips && allowProjectMutation();
        case ClipPopupAction::splitAtPlayhead:
        case ClipPopupAction::createSampler:
        case ClipPopupAction::replaceSamplerSource:
        case ClipPopupAction::glueClips:
        case ClipPopupAction::deleteClips: return allowProjectMutation();
        case ClipPopupAction::openPianoRoll:
        case ClipPopupAction::copy:
        case ClipPopupAction::clipSettings:
        case ClipPopupAction::openSynth:
        case ClipPopupAction::pitchLab: return true;
    }
    return true;
}

// Gives nothing only when the popup's row is hidden. A closed popup, an empty row list or an
// anchor outside the canvas gives the out-of-view rectangle.
std::optional<Rect> TimelineClipGestures::pastePopupBounds(double width) const
{
    const double header = TimelineRowGeometry::headerWidth(view().headerWidth);
    const Rect outOfView(header, outOfViewTop, pastePopupWidth, clipPopupHeight);
    const bool visible = pastePopupVisible && pastePopupRow.has_value() && pastePopupMs.has_value();
    if (! visible || view().rows.empty())
        return outOfView;
    if (! with.visibility.isSourceRowVisible(static_cast<int>(*pastePopupRow)))
        return std::nullopt;
    // While a paste target is marked on the same row, the popup centres on it instead of on the
    // stored time: a target from 2000 to 4000 ms anchors at 3000.
    const bool highlighted = pasteTargetRow == pastePopupRow && pasteTargetStartMs.has_value() && pasteTargetEndMs.has_value();
    const double anchor = highlighted ? (*pasteTargetStartMs + *pasteTargetEndMs) / 2.0 : *pastePopupMs;
    const double x = with.viewport.xForTime(anchor);
    if (! (x >= 0.0 && x <= width))
        return outOfView;
    const double left = std::clamp(header + x - pastePopupWidth / 2.0, header, std::max(header, header + width - pastePopupWidth));
    const auto& tops = with.geometry.rowYPositions();
    // The row list was found non-empty above, so the upper limit is at least 0, as std::clamp
    // needs.
    const auto row = std::clamp<std::int64_t>(*pastePopupRow, 0, static_cast<std::int64_t>(view().rows.size()) - 1);
    const double rowTop = static_cast<std::size_t>(row) < tops.size() ? tops[static_cast<std::size_t>(row)] : 0.0;
    // A row top at 120 puts the popup at 80; one at 30 would give -10 and is held at 0.
    return Rect(left, std::max(rowTop - pastePopupGap, 0.0), pastePopupWidth, clipPopupHeight);
}

// The popup closes whether or not a row and time were stored for the paste.
void TimelineClipGestures::placeCloneFromPastePopup()
{
    if (pastePopupRow.has_value() && pastePopupMs.has_value())
        pasteClipboardAt(*pastePopupRow, *pastePopupMs);
    dismissPastePopup();
}

void TimelineClipGestures::clearClipboardFromPastePopup()
{
    clearClipboard();
    showTimelineSnackBar("Clipboard cleared");
    dismissPastePopup();
}

// The flag alone is not enough: row, time and position must all be set, which lets
// regionPopupBounds read the row and position without further tests.
bool TimelineClipGestures::regionPopupOpen() const noexcept
{
    return regionPopupVisible && regionPopupRow.has_value() && regionPopupMs.has_value() && regionPopupLocalPosition.has_value();
}

std::optional<Rect> TimelineClipGestures::regionPopupBounds(double width, double height) const
{
    const double header = TimelineRowGeometry::headerWidth(view().headerWidth);
    if (! regionPopupOpen())
        return Rect(header, outOfViewTop, regionPopupWidth, clipPopupHeight);
    if (! with.visibility.isSourceRowVisible(static_cast<int>(*regionPopupRow)))
        return std::nullopt;
    // Horizontally the popup keeps to the stored pointer position rather than to its time;
    // vertically it follows its row through the scroll offset.
    const double x = regionPopupLocalPosition->x;
    if (! (x >= 0.0 && x <= width))
        return Rect(header, outOfViewTop, regionPopupWidth, clipPopupHeight);
    const double left = std::clamp(header + x - regionPopupWidth / 2.0, header, std::max(header, header + width - regionPopupWidth));
    // The popup's lower edge ends 6 above the row's top: a row top at 200 scrolled by 50 puts that
    // edge at 144, before the clamp to the view.
    const double top = with.geometry.rowTopForIndex(static_cast<int>(*regionPopupRow)) + 2.0 - with.viewport.verticalOffset() - clipPopupHeight
                       - regionPopupGap;
    return Rect(left, std::clamp(top, 0.0, std::max(height - clipPopupHeight, 0.0)), regionPopupWidth, clipPopupHeight);
}

async::Task<> TimelineClipGestures::createMidiRegionFromInstrumentLanePopup()
{
    if (current == nullptr || ! regionPopupRow.has_value() || ! regionPopupMs.has_value())
        co_return;
    // Row and time are copied first because the state change below resets the stored values. Both
    // popups and the paste target are cleared before the wait, so they do not linger while the
    // clip is being created.
    const auto row = *regionPopupRow;
    const auto ms = *regionPopupMs;
    setState([&] {
        clearInstrumentLaneRegionPopupState();
        pasteTargetRow.reset();
        pasteTargetStartMs.reset();
        pasteTargetEndMs.reset();
        clearPastePopup();
    });
    if (const auto& create = view().callbacks.onCreateMidiClipInInstrumentLane)
        co_await create(row, ms, 0, true);
}

// Tests only the flag, so a popup with incomplete state is cleared too, while a closed one causes
// no state change. The paste target goes with it, but the paste popup is left alone.
void TimelineClipGestures::dismissInstrumentLaneRegionPopup()
{
    if (! regionPopupVisible)
        return;
    setState([&] {
        clearInstrumentLaneRegionPopupState();
        pasteTargetRow.reset();
        pasteTargetStartMs.reset();
        pasteTargetEndMs.reset();
    });
}

} // namespace tramelo
