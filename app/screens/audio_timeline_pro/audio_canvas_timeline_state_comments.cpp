// The comment pins: where each thread's pin stands (at a time on a row, or
// inside a clip's source so it travels with the clip), moving a pin and
// saving the move, panning from the pins' overlay, scrolling to a comment and
// leaving the comment tool. The overlay view draws the pins; the comments
// controller owns the threads and saves them.
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_state.h"

#include "app/core/debug_log.h"
#include "app/screens/audio_timeline_pro/timeline_description_calls.h"
#include "app/ui/app_haptics.h"
#include "app/widgets/editor_track_ui.h"
#include "embedding/async/error_hook.h"

#include <charconv>
#include <cmath>

namespace tramelo
{
namespace
{
using namespace timeline_calls;

// Times past this do not fit 64-bit microseconds.
constexpr double timeUsLimit = 9.0e18;

// NaN, infinities and values too large are refused before std::llround, whose result is
// unspecified when it does not fit. Halves round away from zero, so 1500.5 becomes 1501.
std::optional<std::int64_t> wholeMicros(double us)
{
    if (! std::isfinite(us) || std::abs(us) >= timeUsLimit)
        return std::nullopt;
    return std::llround(us);
}

bool isTimelineAnchor(const Json& anchor)
{
    // The object test must come first, as value() throws on any other kind of Json.
    return anchor.is_object() && anchor.value("type", "") == "timeline";
}

// The presence of the key is enough, whatever it holds. addCommentPin tests for a timeline anchor
// first, so an anchor that matches both is placed as a timeline one.
bool isClipAnchor(const Json& anchor)
{
    return anchor.is_object() && anchor.contains("clipRef");
}

std::optional<std::int64_t> timeUsOf(const Json& object)
{
    if (! object.is_object())
        return std::nullopt;
    const auto found = object.find("timeUs");
    if (found == object.end() || ! found->is_number())
        return std::nullopt;
    // A stored integer is taken as it is, since a detour through double would lose digits above
    // 2^53; only fractional numbers are rounded.
    return found->is_number_integer() ? std::optional(found->get<std::int64_t>()) : wholeMicros(found->get<double>());
}

std::optional<std::string> laneRefOf(const Json& object)
{
    if (! object.is_object())
        return std::nullopt;
    const auto found = object.find("laneRef");
    return found != object.end() && found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

Json timelineCommentAnchor(const std::optional<std::string>& laneRef, std::int64_t timeUs)
{
    Json anchor = Json::object();
    anchor["type"] = "timeline";
    anchor["timeUs"] = timeUs;
    // Without a row the key is left out instead of being written as null, and laneRefOf reads such
    // an anchor as having no lane.
    if (laneRef.has_value())
        anchor["laneRef"] = *laneRef;
    return anchor;
}

// The row whose id, written in decimal, is the lane reference.
std::optional<std::int64_t> rowForLaneRef(const AudioCanvasTimeline& view, const std::optional<std::string>& laneRef)
{
    if (! laneRef.has_value() || laneRef->empty())
        return std::nullopt;
    std::int64_t id = 0;
    const auto* end = laneRef->data() + laneRef->size();
    const auto [at, error] = std::from_chars(laneRef->data(), end, id);
    // Only the exact decimal form of an id counts: "12a" stops before its end, and "007" parses to
    // 7 but does not equal "7".
    if (error != std::errc() || at != end || std::to_string(id) != *laneRef)
        return std::nullopt;
    for (std::size_t i = 0; i < view.rows.size(); ++i)
        if (view.rows[i].rowId == id)
            return static_cast<std::int64_t>(i);
    return std::nullopt;
}
} // namespace

// The common gate of the comment methods: null stands for no description, no controller or a
// disabled one, so callers need a single test.
TimelineCommentsControl* AudioCanvasTimelineState::enabledCommentsController() const
{
    auto* comments = current == nullptr ? nullptr : current->commentsController;
    return comments != nullptr && comments->isEnabled() ? comments : nullptr;
}

// Built on demand and kept while commentGeometries holds a value. There is one entry per clip in
// clip order, so a clip index is also an index into this list.
const std::vector<Json>& AudioCanvasTimelineState::clipCommentGeometries()
{
    if (! commentGeometries.has_value())
    {
        std::vector<Json> made;
        made.reserve(view().clips.size());
        const auto& geometryFor = view().callbacks.commentGeometryForClip;
        for (const auto& clip : view().clips)
        {
            // Starts as null Json and is added even when no callback is set; skipping it would
            // shift the entries of all later clips.
            Json geometry;
            if (geometryFor)
                guardedTimelineCall("commentGeometryForClip", [&] { geometry = geometryFor(clip); });
            made.push_back(std::move(geometry));
        }
        // Stored only once complete, so an exception on the way leaves no partial list behind.
        commentGeometries = std::move(made);
    }
    return *commentGeometries;
}

// The pointer leads into the list that threads() gives, so it should be used before anything can
// change that list. Null means no thread has the id.
const TimelineCommentThread* AudioCanvasTimelineState::commentThreadById(TimelineCommentsControl& comments, const std::string& id) const
{
    for (const auto& thread : comments.threads())
        if (thread.id == id)
            return &thread;
    return nullptr;
}

// Turns an anchor into a time and a row, then into a position in the overlay. An anchor that
// cannot be resolved, or a position left of the canvas, adds nothing to the list.
void AudioCanvasTimelineState::addCommentPin(std::vector<CommentPinPlacement>& out, const std::string& id, const Json& anchor, Json display,
                                             bool draft, TimelineCommentsControl& comments)
{
    const auto& v = view();
    std::optional<std::int64_t> row;
    std::int64_t timeUs = 0;
    if (isTimelineAnchor(anchor))
    {
        const auto time = timeUsOf(anchor);
        if (! time.has_value())
            return;
        timeUs = *time;
        // An unknown or hidden lane only costs a timeline pin its row: it is still placed, at
        // noRowY. A clip's pin on a hidden row is left out altogether.
        row = rowForLaneRef(v, laneRefOf(anchor));
        if (row.has_value() && ! visibility.isSourceRowVisible(static_cast<int>(*row)))
            row.reset();
    }
    else if (isClipAnchor(anchor))
    {
        const auto resolved = comments.resolveCommentClipAnchor(anchor, clipCommentGeometries());
        // The controller's answer is checked against the current clips before it is used as an
        // index.
        if (! resolved.has_value() || resolved->clipIndex < 0 || resolved->clipIndex >= static_cast<std::int64_t>(v.clips.size()))
            return;
        const auto& clip = v.clips[static_cast<std::size_t>(resolved->clipIndex)];
        if (! validRow(v, clip->rowIndex) || ! visibility.isSourceRowVisible(static_cast<int>(clip->rowIndex)))
            return;
        timeUs = resolved->timeUs;
        row = clip->rowIndex;
        // A pin rides on its clip while the clip is dragged.
        const auto& g = clipGestureState;
        // In a group drag the other clips of the group count as dragged too, and their pins take
        // the same time and row shift.
        const bool dragged = g.gestureMode == "drag"
                             && (g.dragClipIndex == resolved->clipIndex || g.groupDragStartMsByClip.contains(resolved->clipIndex));
        if (dragged)
        {
            if (const auto shift = wholeMicros(g.dragDeltaMs * 1000.0))
                timeUs += *shift;
            // Kept within the rows: with 4 rows, a clip on row 3 dragged down by 2 keeps its pin
            // on row 3.
            row = std::clamp<std::int64_t>(*row + g.dragRowDelta, 0, static_cast<std::int64_t>(v.rows.size()) - 1);
        }
    }
    else
        return;

    const double header = headerWidth();
    // Microseconds become milliseconds, then pixels. With a header of 200, a scroll of 2000 ms and
    // 0.1 px per ms, a pin at 5000000 us stands at 200 + 3000 * 0.1 = 500.
    const double x = header + (static_cast<double>(timeUs) / 1000.0 - viewportState.scrollOffsetMs()) * viewportState.pixelsPerMs();
    // Left of the header's edge the pin would cover the row headers. There is no test for the
    // right edge, so the list can hold pins beyond the viewport.
    if (! std::isfinite(x) || x < header)
        return;
    // The ruler's height is added because overlay positions count from above the ruler, while row
    // tops count from the first row. moveCommentPin takes it off again.
    const double y = row.has_value() ? geometry.rowTopForIndex(static_cast<int>(*row)) + timeRulerHeight + TimelineCommentPins::rowInset
                                           - viewportState.verticalOffset()
                                     : TimelineCommentPins::noRowY;
    const auto clipHeight = static_cast<double>(widgets::EditorTimelineStyle::clipHeight(static_cast<float>(geometry.rowHeight())));
    out.push_back({ id, { x, y }, clipHeight, std::move(display), draft });
}

// The list is empty while comments are disabled, loading or without a document. Otherwise the
// threads come in the controller's order, with the draft last.
std::vector<CommentPinPlacement> AudioCanvasTimelineState::commentPinPlacements()
{
    std::vector<CommentPinPlacement> out;
    auto* comments = enabledCommentsController();
    if (comments == nullptr || comments->isLoading() || ! comments->hasDocument())
        return out;
    const auto selected = comments->selectedThreadId();
    for (const auto& thread : comments->threads())
    {
        // A resolved thread keeps its pin only while it is the selected one.
        if (thread.resolved && selected != thread.id)
            continue;
        // A move being saved, else the stored anchor; the live anchor while this pin moves.
        const Json* anchor = &thread.anchor;
        // A pending move counts only for the controller that it was handed to, so the same id
        // under another controller keeps its stored anchor.
        if (const auto pending = pinState.pendingCommentMoves.find(thread.id);
            pending != pinState.pendingCommentMoves.end() && pending->second.controller == comments)
            anchor = &pending->second.anchor;
        // Tested after the pending move so that it wins: a pin picked up again while its last move
        // is still being saved follows the pointer.
        if (pinState.movingCommentId == thread.id && pinState.movingCommentAnchor.has_value())
            anchor = &*pinState.movingCommentAnchor;
        // A thread that cannot be found where it points stands where it was made.
        bool atCreation = ! comments->canLocateThread(thread);
        // The anchor in use may be a pending or live one, so a clip anchor has to resolve by
        // itself even if the thread can be located.
        if (! atCreation && isClipAnchor(*anchor))
            atCreation = ! comments->resolveCommentClipAnchor(*anchor, clipCommentGeometries()).has_value();
        std::optional<Json> fallback;
        // A creation context without a usable time puts the pin at 0, so the thread can still be
        // reached.
        if (atCreation)
            fallback = timelineCommentAnchor(laneRefOf(thread.creationContext), timeUsOf(thread.creationContext).value_or(0));
        addCommentPin(out, thread.id, fallback.has_value() ? *fallback : *anchor, comments->displayFor(thread.firstVisibleMessage), false,
                      *comments);
    }
    if (const auto draft = comments->draftAnchor(); draft.has_value() && comments->isDraftShown())
    {
        auto display = comments->authorDisplay();
        // The profile's values are written by key below, which needs an object. They replace the
        // author's values under the same keys.
        if (! display.is_object())
            display = Json::object();
        if (const auto profile = comments->currentProfileDisplay(); profile.is_object())
            for (const auto& [key, value] : profile.items())
                display[key] = value;
        addCommentPin(out, "draft", *draft, std::move(display), true, *comments);
    }
    return out;
}

// Records the controller, the thread's version and its anchor as they are now. The later steps
// compare against these and give up if the controller or the thread has changed in the meantime.
void AudioCanvasTimelineState::beginCommentMove(const CommentPinPlacement& placement)
{
    auto* comments = enabledCommentsController();
    const auto* thread = comments == nullptr ? nullptr : commentThreadById(*comments, placement.id);
    if (thread == nullptr || ! comments->canMoveThread(*thread))
        return;
    pinState.movingCommentId = placement.id;
    pinState.commentMoveChanged = false;
    pinState.movingCommentController = comments;
    pinState.movingCommentVersion = thread->version;
    pinState.movingCommentAnchor = thread->anchor;
    // Half a clip height below the pin, so the hit test falls in the middle of the clip and not at
    // its top edge: a pin at (400, 120) with a clip height of 40 starts from (400, 140).
    pinState.movingCommentStart = placement.position + juce::Point<double>(0.0, placement.clipHeight / 2.0);
    host.rebuildTimeline();
    ui::AppHaptics::impact(ui::AppHapticImpact::medium);
}

// The offset is the whole distance from the start of the move, not the last step, because it is
// added to the fixed start point each time.
void AudioCanvasTimelineState::moveCommentPin(const CommentPinPlacement& placement, juce::Point<double> offset)
{
    auto* comments = enabledCommentsController();
    if (placement.id != pinState.movingCommentId || ! pinState.movingCommentStart.has_value() || comments == nullptr
        || pinState.movingCommentController != comments)
        return;
    const auto p = *pinState.movingCommentStart + offset;
    const double header = headerWidth();
    // The reverse of the x in addCommentPin: with the same header, scroll and zoom, x = 500 gives
    // 5000000 us again.
    const auto us = wholeMicros((viewportState.scrollOffsetMs() + (p.x - header) / viewportState.pixelsPerMs()) * 1000.0);
    if (! us.has_value())
        return;
    const std::int64_t timeUs = std::max<std::int64_t>(0, *us);
    const double contentY = p.y - timeRulerHeight + viewportState.verticalOffset();
    // Over the ruler there is no row, hence no clip, and the pin gets a timeline anchor without a
    // lane.
    const auto row = p.y >= timeRulerHeight ? clipGestureState.rowForLocalY(contentY) : std::nullopt;
    const auto clip = row.has_value() ? clipGestureState.clipIndexAt({ p.x - header, contentY }) : std::nullopt;

    std::optional<Json> anchor;
    if (clip.has_value())
    {
        const auto& geometries = clipCommentGeometries();
        if (static_cast<std::size_t>(*clip) < geometries.size())
            anchor = comments->clipAnchorAt(geometries[static_cast<std::size_t>(*clip)], timeUs);
    }
    else
    {
        std::optional<std::string> laneRef;
        // The lane is named by the row's id, not its index, so the anchor still finds its row
        // after the rows change order.
        if (row.has_value())
            laneRef = std::to_string(view().rows[static_cast<std::size_t>(*row)].rowId);
        anchor = timelineCommentAnchor(laneRef, timeUs);
    }
    // Outside the clip's source the pin stays at its last anchor.
    if (! anchor.has_value())
        return;
    pinState.movingCommentAnchor = std::move(anchor);
    // Back at exactly the start point the move counts as unchanged, and finishing it saves
    // nothing.
    pinState.commentMoveChanged = offset != juce::Point<double>();
    host.rebuildTimeline();
}

// Saves only a changed move whose controller and thread version are still those recorded at its
// start; otherwise it is cancelled and the pin returns to where it was.
void AudioCanvasTimelineState::finishCommentMove()
{
    auto* comments = enabledCommentsController();
    const bool ready = pinState.commentMoveChanged && pinState.movingCommentId.has_value() && pinState.movingCommentAnchor.has_value()
                       && comments != nullptr && pinState.movingCommentController == comments;
    const auto* thread = ready ? commentThreadById(*comments, *pinState.movingCommentId) : nullptr;
    if (thread == nullptr || thread->version != pinState.movingCommentVersion || ! comments->canMoveThread(*thread))
        return cancelCommentMove();

    // Copied out because clearMove() ends the move whose values these are, and the save still
    // needs them.
    const auto id = *pinState.movingCommentId;
    const auto anchor = *pinState.movingCommentAnchor;
    // Only the address matters: each move gets its own object, which tells its pending entry from
    // a later one for the same thread.
    const auto token = std::make_shared<const int>(0);
    // Entered before the live move is cleared, so the next build finds the new anchor and the pin
    // does not jump back while the save runs.
    pinState.pendingCommentMoves[id] = { anchor, comments, token };
    pinState.clearMove();
    host.rebuildTimeline();

    // Each completion removes only its own entry; a failure is logged here,
    // as the controller reports its save failures itself.
    const std::weak_ptr<bool> weak = alive;
    const auto settle = [this, weak, id, token] {
        // The completion may come after the state is gone, so the alive flag is checked before any
        // member is touched.
        const auto live = weak.lock();
        if (live == nullptr || ! *live || ! mounted)
            return;
        const auto found = pinState.pendingCommentMoves.find(id);
        // A second move of the same pin has replaced the entry by now, and its own completion will
        // remove it.
        if (found == pinState.pendingCommentMoves.end() || found->second.token != token)
            return;
        pinState.pendingCommentMoves.erase(found);
        host.rebuildTimeline();
    };
    try
    {
        comments->moveThread(id, anchor).onComplete([settle](const async::Outcome<bool>& outcome) {
            // A cancelled save is not logged, but it still settles, as otherwise the pin would
            // stay at the unsaved anchor.
            if (! outcome.succeeded() && ! outcome.wasCancelled())
                debugPrint("[AudioCanvasTimeline] moving a comment failed: " + async::describeError(outcome.error()));
            settle();
        });
    }
    catch (const std::exception& e)
    {
        debugPrint(std::string("[AudioCanvasTimeline] moving a comment failed: ") + e.what());
        // When moveThread throws, no completion is registered, so the pending entry has to be
        // removed here.
        settle();
    }
    catch (...)
    {
        debugPrint("[AudioCanvasTimeline] moving a comment failed");
        settle();
    }
}

// With no move running it does nothing, not even a rebuild, so it can be called at any time.
void AudioCanvasTimelineState::cancelCommentMove()
{
    if (! pinState.moving())
        return;
    pinState.clearMove();
    host.rebuildTimeline();
}

// The content follows the pointer, hence the minus signs: 30 px to the right at 0.1 px per ms pans
// by -300 ms. The zoom test keeps the division from dividing by zero.
void AudioCanvasTimelineState::panTimelineFromCommentOverlay(juce::Point<double> offset)
{
    const double zoom = viewportState.pixelsPerMs();
    if (zoom > 0.0 && std::isfinite(offset.x))
        panTimelineByMs(-offset.x / zoom);
    if (verticalScroll.isAttached() && std::isfinite(offset.y) && offset.y != 0.0)
        verticalScroll.jumpTo(verticalScroll.offset() - offset.y);
}

void AudioCanvasTimelineState::revealComment(std::optional<std::int64_t> row, double timeMs)
{
    if (current == nullptr)
        return;
    const double zoom = viewportState.pixelsPerMs();
    // Puts the time half a viewport width past the scroll offset. With a width of 1000 and 0.1 px
    // per ms, half is 5000 ms; for 20000 ms at a scroll of 8000 the delta is 7000, so the view
    // starts at 15000.
    const double delta = timeMs - currentViewportWidth() / (zoom * 2.0) - viewportState.scrollOffsetMs();
    panTimelineByMs(delta);
    if (row.has_value())
        ensureRowVisibleInViewport(*row);
}

void AudioCanvasTimelineState::leaveCommentTool()
{
    if (current == nullptr || toolState.tool != TimelineTool::comment)
        return;
    // The tool used before commenting comes back only where the project may be changed; otherwise
    // the pencil is selected.
    selectTimelineTool(allowProjectMutation() ? toolState.toolBeforeComment : TimelineTool::pencil);
}

} // namespace tramelo
