// The clip commands of the timeline's drags: moving clips (with the trims of
// the "cut" crossfade mode), committing a trim, and the stretch drag.

#include "app/screens/audio_editor/clips/editor_clips.h"

#include "app/core/text_units.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_while_alive.h"
#include "app/screens/audio_editor/move_clip_action.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/preserved_project_track.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/project_reading_rules.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "embedding/async/run_detached.h"
#include "embedding/common/checked_clamp.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tramelo
{

namespace
{

// A side of a clip shorter than this is never the one kept by a cut.
constexpr double minCutKeptMs = 20.0;
// A drop within half a millisecond of where the clip was is no move.
constexpr double moveThresholdSec = 0.0005;

std::int64_t moveTargetRow(const TimelineClipMoveRequest& request, std::int64_t rowCount)
{
    return rowCount < 2 ? 0 : std::clamp<std::int64_t>(request.rowIndex, 0, rowCount - 1);
}

double requestedStartMs(const TimelineClipMoveRequest& request)
{
    return std::isfinite(request.startMs) && request.startMs > 0.0 ? request.startMs : 0.0;
}

double wholeMilliseconds(std::chrono::microseconds value)
{
    return static_cast<double>(value.count() / 1000);
}

std::chrono::microseconds roundedMilliseconds(double ms)
{
    return std::chrono::milliseconds(std::llround(ms));
}

// The undo state of a stretch drag: the clip's own tempo values only, so
// that undo works out the project's stretch switch from the clips.
ClipStretchSnapshot stretchDragSnapshot(const AudioTrack& clip)
{
    return { clip.offset, clip.sourceTempoBpm, clip.stretchToProjectTempo, clip.tempoStretchPreservePitch,
             normalizeTempoWarpMode(clip.tempoWarpMode), std::nullopt, std::nullopt };
}

} // namespace

std::int64_t EditorClips::currentClipIndex(const EditorClip& clip, std::int64_t hint) const
{
    if (isValidClipIndex(hint) && openProject.clips[static_cast<std::size_t>(hint)].isSameObject(clip))
        return hint;
    const auto found = indexOfClip(openProject.clips, clip);
    return found.has_value() ? static_cast<std::int64_t>(*found) : -1;
}

void EditorClips::clipTimingChanged(const EditorClip& clip, std::int64_t index, std::set<std::int64_t> fadeRows)
{
    if (stateFields.clips.clipMoveInFlight)
        stateFields.clips.clipMoveDeferredClipIndices.insert(index);
    else
        async::runDetached(syncClipTimingToEngine(index, std::move(fadeRows)));
    const std::vector<EditorClip> changed { clip };
    updateOverallDurationIfNeeded(changed);
}

MoveClipAction::PlaceAside EditorClips::movePreservedClip()
{
    return [this](const std::string& clipId, const MoveClipAction::Place& place) {
        placePreservedProjectTrack(openProject, clipId, place.startSec, place.rowIndex,
                                   editorRows.rowIdAt(place.rowIndex), place.alignmentOffsetMs);
    };
}

PreservedTrackFieldsWriter EditorClips::writePreservedClipFields()
{
    return whileAlive(lifetime, preservedProjectTrackFieldsWriter(openProject));
}

async::Task<> EditorClips::handleMoveClips(std::vector<TimelineClipMoveRequest> requests)
{
    return moveClipsBody(std::move(requests), lifetime);
}

async::Task<std::optional<std::vector<TimelineClipMoveRequest>>> EditorClips::moveRequestsAfterCapture(
    std::vector<TimelineClipMoveRequest> requests, [[maybe_unused]] Alive alive)
{
    struct Named
    {
        std::string clipId;
        RowRef row;
    };
    std::vector<Named> named;
    for (const auto& request : requests)
    {
        if (! isValidClipIndex(request.clipIndex))
            co_return std::nullopt;
        named.push_back({ openProject.clips[static_cast<std::size_t>(request.clipIndex)]->clipId,
                          editorRows.rowRefAt(moveTargetRow(request, editorRows.rowCount())) });
    }
    auto capturing = undoHistory.manager().afterCaptureFromOutside();
    co_await capturing;
    if (alive.isCancelled())
        throw async::Cancelled();
    for (std::size_t i = 0; i < requests.size(); ++i)
    {
        const auto clip = clipIndexForPersistentId(openProject.clips, named[i].clipId);
        const auto row = editorRows.currentIndexOf(named[i].row);
        if (clip < 0 || row < 0)
            co_return std::nullopt;
        requests[i].clipIndex = clip;
        requests[i].rowIndex = row;
    }
    co_return requests;
}

async::Task<> EditorClips::moveClipsBody(std::vector<TimelineClipMoveRequest> requests, Alive alive)
{
    // A capture refuses steps from outside it: the drop is made once it has
    // ended, with its clips and rows wherever they are then. A group moves
    // whole or not at all: with one of them gone, nothing moves.
    while (undoHistory.manager().capturesFromOutside())
    {
        auto following = moveRequestsAfterCapture(std::move(requests), alive);
        auto followed = co_await following;
        if (! followed.has_value())
            co_return;
        requests = std::move(*followed);
    }
    if (! allowProjectMutation())
        co_return;
    const auto fitsTargetRow = [this](const AudioTrack& clip, std::int64_t row) {
        if (rowAllowsClipKind(row, clip.clipKind))
            return true;
        editorNotices.showSmallNotice(clip.isMidi() ? "MIDI clips belong on instrument lanes."
                                                    : "Audio clips cannot be placed on instrument lanes.");
        return false;
    };
    // The instrument-switch steps are awaited between the requests, and a
    // change of the clip list meanwhile moves the clips to other places: each
    // request follows the clip it named when the drop came.
    std::vector<std::pair<EditorClip, TimelineClipMoveRequest>> targets;
    for (const auto& request : requests)
        if (isValidClipIndex(request.clipIndex))
            targets.emplace_back(openProject.clips[static_cast<std::size_t>(request.clipIndex)], request);
    // One clip that does not fit stops the whole drop, also the clips that would.
    for (const auto& [clip, request] : targets)
        if (! fitsTargetRow(*clip, moveTargetRow(request, editorRows.rowCount())))
            co_return;

    std::vector<EditorUndoActionPtr> actions;
    std::set<std::int64_t> fadeRows;
    std::vector<std::pair<EditorClip, TimelineClipMoveRequest>> movedClips;
    bool instrumentSwitches = false;
    for (const auto& [clip, request] : targets)
    {
        // A clip that went while an earlier request waited is not moved.
        const auto index = currentClipIndex(clip, request.clipIndex);
        if (index < 0)
            continue;
        const auto row = moveTargetRow(request, editorRows.rowCount());
        if (! fitsTargetRow(*clip, row))
            co_return;
        const auto startMs = requestedStartMs(request);
        const bool rowChanges = row != clip->rowIndex;
        if (! rowChanges && ! (std::abs(startMs / 1000.0 - clip->offset) > moveThresholdSec))
            continue;
        const std::set<std::int64_t> ownFadeRows { clipRowIdForFadeSync(*clip), editorRows.rowIdAt(row) };
        fadeRows.insert(ownFadeRows.begin(), ownFadeRows.end());
        const auto earlier = std::find_if(movedClips.begin(), movedClips.end(),
                                          [&clip](const auto& entry) { return entry.first.isSameObject(clip); });
        if (earlier != movedClips.end())
            earlier->second = request;
        else
            movedClips.emplace_back(clip, request);
        actions.push_back(std::make_shared<MoveClipAction>(
            openProject.clips, lifetime, index, MoveClipAction::Place { clip->offset, clip->rowIndex, std::nullopt },
            MoveClipAction::Place { startMs / 1000.0, row, std::nullopt },
            [this, ownFadeRows](const EditorClip& movedClip, std::int64_t at) {
                // The row id always follows the row index.
                movedClip->rowId = editorRows.rowIdAt(movedClip->rowIndex);
                clipTimingChanged(movedClip, at, ownFadeRows);
                return async::Task<>::completed();
            },
            movePreservedClip()));
        if (clipEditors.midiClipDestinationInstrumentActions)
        {
            auto switching = clipEditors.midiClipDestinationInstrumentActions(index, row, rowChanges);
            auto switches = co_await switching;
            if (! switches.empty())
                instrumentSwitches = true;
            actions.insert(actions.end(), switches.begin(), switches.end());
        }
    }
    // The overlap trims are worked out on the list as it stands now.
    MovedClips moved;
    for (const auto& [clip, request] : movedClips)
        if (const auto index = currentClipIndex(clip, -1); index >= 0)
            moved.emplace_back(index, request);
    auto trims = buildCutOverlapTrimActions(moved);
    actions.insert(actions.end(), trims.begin(), trims.end());
    if (actions.empty())
        co_return;

    const bool cut = normalizeProjectCrossfadeMode(openProject.settings.crossfadeMode) == "cut";
    bool succeeded = false;
    std::exception_ptr failure;
    try
    {
        // Any failure of the run undoes what ran, so a failed drop leaves
        // neither the editor nor the engine half moved.
        auto running = runClipMoveActions(std::move(actions), cut ? "Move clips with cut" : "Move clips",
                                          instrumentSwitches, true);
        succeeded = co_await running;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    auto fading = syncClipFadesForRowsToEngine(std::move(fadeRows));
    co_await fading;
    if (succeeded)
    {
        services.scheduleProjectAutosave();
        if (isShown())
        {
            auto reconciling = reconcileLiveMidiArmForSelectedRow();
            co_await reconciling;
        }
    }
    if (isShown())
        refreshAudioEditorView();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

std::vector<EditorUndoActionPtr> EditorClips::buildCutOverlapTrimActions(const MovedClips& moved)
{
    std::vector<EditorUndoActionPtr> trims;
    if (moved.empty() || normalizeProjectCrossfadeMode(openProject.settings.crossfadeMode) != "cut")
        return trims;
    // By requested start; equal starts keep the order of the requests.
    std::vector<std::size_t> order(moved.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&moved](std::size_t a, std::size_t b) {
        const auto x = requestedStartMs(moved[a].second);
        const auto y = requestedStartMs(moved[b].second);
        return x != y ? x < y : a < b;
    });
    // Where the moved clips land, per target row in start order.
    struct Landing
    {
        double startMs;
        double endMs;
    };
    const auto context = clipTempoContext();
    std::set<std::int64_t> movedIndices;
    std::map<std::int64_t, std::vector<Landing>> landingsByRow;
    for (const auto position : order)
    {
        const auto& [index, request] = moved[position];
        movedIndices.insert(index);
        if (! isValidClipIndex(index))
            continue;
        const auto startMs = requestedStartMs(request);
        landingsByRow[moveTargetRow(request, editorRows.rowCount())].push_back(
            { startMs, startMs + clipTimelineDurationMs(*openProject.clips[static_cast<std::size_t>(index)], context) });
    }

    for (std::size_t i = 0; i < openProject.clips.size(); ++i)
    {
        const auto index = static_cast<std::int64_t>(i);
        const auto& clip = openProject.clips[i];
        const auto landings = landingsByRow.find(clip->rowIndex);
        if (landings == landingsByRow.end() || movedIndices.contains(index) || clip->isMidi())
            continue;
        const auto lengthMs = clipTimelineDurationMs(*clip, context);
        if (! (lengthMs > minCutKeptMs))
            continue;
        const auto sourceMs = rawClipDurationSec(*clip) * 1000.0;
        const auto ratio = sourceMs > 0.0 ? sourceMs / lengthMs : 1.0;
        auto s = clipTimelineStartMs(*clip);
        auto e = s + lengthMs;
        auto ts = wholeMilliseconds(clip->trimStartRequested);
        auto te = wholeMilliseconds(clip->trimEndRequested);
        auto offset = clip->offset;
        // A reversed clip plays its source backwards, so its timeline head is
        // the end of its source range: each kept side keeps the source it played.
        const bool reversed = clip->isReversed;
        bool changed = false;
        for (const auto& [ms, me] : landings->second)
        {
            if (! (ms < me))
                continue;
            const auto a = std::max(s, ms);
            const auto b = std::min(e, me);
            if (! (b > a + 0.5))
                continue;
            const auto head = a - s;
            const auto tail = e - b;
            if (a > s + 0.5 && (b >= e - 0.5 || std::max(head, 0.0) >= std::max(tail, 0.0)))
            {
                if (head < minCutKeptMs)
                    continue;
                const auto cut = (e - a) * ratio;
                const auto trimmedStart = reversed ? ts + cut : ts;
                const auto trimmedEnd = reversed ? te : te - cut;
                if (trimmedEnd > trimmedStart + 1.0)
                {
                    ts = trimmedStart;
                    te = trimmedEnd;
                    e = a;
                    changed = true;
                }
            }
            else if (tail >= minCutKeptMs)
            {
                // The trims are whole milliseconds of source: the kept tail
                // starts where its first whole millisecond was heard, so its
                // sound stays in place when the landing ends between two.
                const auto cut = (b - s) * ratio;
                const auto trimmedStart = reversed ? ts : std::round(ts + cut);
                const auto trimmedEnd = reversed ? std::round(te - cut) : te;
                if (trimmedStart < trimmedEnd - 1.0)
                {
                    s += (reversed ? te - trimmedEnd : trimmedStart - ts) / ratio;
                    ts = trimmedStart;
                    te = trimmedEnd;
                    offset = s / 1000.0;
                    changed = true;
                }
            }
        }
        if (! changed)
            continue;
        const TrimClipAction::Values before { clip->offset, clip->trimStartRequested, clip->trimEndRequested, std::nullopt };
        const TrimClipAction::Values after { offset, roundedMilliseconds(ts), roundedMilliseconds(te), std::nullopt };
        trims.push_back(std::make_shared<TrimClipAction>(openProject.clips, lifetime, index, before, after,
                                                         [this, index](const EditorClip& trimmed) {
                                                             clipTimingChanged(trimmed, currentClipIndex(trimmed, index), {});
                                                             return async::Task<>::completed();
                                                         },
                                                         writePreservedClipFields()));
    }
    return trims;
}

void EditorClips::timelineTrimApplied(const EditorClip& trimmed, std::int64_t hint)
{
    async::runDetached(syncClipTimingToEngine(currentClipIndex(trimmed, hint)));
    const std::vector<EditorClip> changed { trimmed };
    updateOverallDurationIfNeeded(changed);
}

void EditorClips::putTrimmedClipBack(const TimelineClipTrimCommit& c)
{
    auto& clip = *openProject.clips[static_cast<std::size_t>(c.clipIndex)];
    clip.trimStartRequested = roundedMilliseconds(c.trimStartBeforeMs);
    clip.trimEndRequested = roundedMilliseconds(c.trimEndBeforeMs);
    clip.offset = c.clipStartBeforeMs / 1000.0;
    timelineTrimApplied(openProject.clips[static_cast<std::size_t>(c.clipIndex)], c.clipIndex);
}

EditorUndoActionPtr EditorClips::timelineClipTrimAction(const TimelineClipTrimCommit& c)
{
    const auto index = c.clipIndex;
    const auto clip = openProject.clips[static_cast<std::size_t>(index)];
    const TrimClipAction::Values before { c.clipStartBeforeMs / 1000.0, roundedMilliseconds(c.trimStartBeforeMs),
                                          roundedMilliseconds(c.trimEndBeforeMs), std::nullopt };
    // An end-edge trim leaves the start where the clip has it.
    const TrimClipAction::Values after { c.newStartMs.has_value() ? *c.newStartMs / 1000.0 : clip->offset,
                                         roundedMilliseconds(c.trimStartMs), roundedMilliseconds(c.trimEndMs), std::nullopt };
    return std::make_shared<TrimClipAction>(
        openProject.clips, lifetime, index, before, after,
        [this, index](const EditorClip& trimmed) {
            timelineTrimApplied(trimmed, index);
            return async::Task<>::completed();
        },
        writePreservedClipFields());
}

async::Task<std::optional<std::int64_t>> EditorClips::clipIndexAfterCapture(std::string clipId,
                                                                           [[maybe_unused]] Alive alive)
{
    auto capturing = undoHistory.manager().afterCaptureFromOutside();
    co_await capturing;
    if (alive.isCancelled())
        throw async::Cancelled();
    if (const auto index = clipIndexForPersistentId(openProject.clips, clipId); index >= 0)
        co_return index;
    co_return std::nullopt;
}

async::Task<> EditorClips::commitTimelineClipTrim(std::int64_t index, double newTrimStartMs, double newTrimEndMs,
                                                  double oldTrimStartMs, double oldTrimEndMs, double oldStartMs,
                                                  std::optional<double> newStartMs)
{
    if (! isValidClipIndex(index))
        co_return;
    // A capture refuses steps from outside it: the release is recorded once
    // it has ended, where the clip is then; a clip it deleted records nothing.
    const auto clipId = openProject.clips[static_cast<std::size_t>(index)]->clipId;
    while (undoHistory.manager().capturesFromOutside())
    {
        auto finding = clipIndexAfterCapture(clipId, lifetime);
        const auto found = co_await finding;
        if (! found.has_value())
            co_return;
        index = *found;
    }
    const TimelineClipTrimCommit commit { index, newTrimStartMs, newTrimEndMs, oldTrimStartMs, oldTrimEndMs, oldStartMs, newStartMs };
    if (! allowProjectMutation())
    {
        // The rights went during the gesture: its live values would stay on
        // screen, saved by nothing and named by no step. The clip goes back to
        // where it found it.
        putTrimmedClipBack(commit);
        if (isShown())
            refreshAudioEditorView();
        co_return;
    }
    co_await undoHistory.manager().execute(timelineClipTrimAction(commit));
}

void EditorClips::handleStretchClipResize(std::int64_t index, double lengthMs, std::optional<double> newStartMs)
{
    if (! isValidClipIndex(index))
        return;
    const auto clip = openProject.clips[static_cast<std::size_t>(index)];
    if (clip->isMidi())
        return;
    rememberStretchStart(index, clip);
    const auto sourceSec = rawClipDurationSec(*clip);
    if (! (sourceSec > 0.0))
        return;
    const auto context = clipTempoContext();
    const auto lengthSec = finiteClamp(lengthMs / 1000.0, clip_timing::minExactStretchSec, clip_timing::maxFollowLengthSec,
                                       clipTimelineDurationSec(*clip, context));
    const auto sourceTempo = clampTempo(lengthSec * clampTempo(context.projectTempo) / sourceSec);
    if (isShown())
    {
        openProject.tempoStretchEnabled = true;
        clip->stretchToProjectTempo = true;
        clip->sourceTempoBpm = sourceTempo;
        if (newStartMs.has_value() && std::isfinite(*newStartMs))
        {
            // The start edge moves and the end stays. Where a tempo or ratio
            // limit keeps the clip from the dragged length, the start stops
            // where the length it can take begins: left at the pointer, the
            // whole clip would slide with it, its end leaving its place.
            auto startSec = *newStartMs / 1000.0;
            const auto takenSec = clipTimelineDurationSec(*clip, clipTempoContext());
            if (std::isfinite(lengthMs) && std::abs(takenSec - lengthMs / 1000.0) > 1e-6)
                startSec = (*newStartMs + lengthMs) / 1000.0 - takenSec;
            clip->offset = std::max(0.0, startSec);
        }
        refreshAudioEditorView();
    }
    const std::vector<EditorClip> changed { clip };
    updateOverallDurationIfNeeded(changed);
}

void EditorClips::rememberStretchStart(std::int64_t index, const EditorClip& clip)
{
    for (auto it = stretchResizeSnapshots.begin(); it != stretchResizeSnapshots.end(); ++it)
        if (it->second.clip.isSameObject(clip))
        {
            // The first update's snapshot stays, under the clip's index now.
            if (it->first != index)
            {
                auto moved = std::move(it->second);
                stretchResizeSnapshots.erase(it);
                stretchResizeSnapshots.insert_or_assign(index, std::move(moved));
            }
            return;
        }
    // What another clip left at this index is not this clip's state.
    stretchResizeSnapshots.insert_or_assign(index,
                                            PendingStretch { clip, stretchDragSnapshot(*clip), openProject.tempoStretchEnabled });
}

std::optional<EditorClips::PendingStretch> EditorClips::takeStretchStart(const EditorClip& clip)
{
    for (auto it = stretchResizeSnapshots.begin(); it != stretchResizeSnapshots.end(); ++it)
        if (it->second.clip.isSameObject(clip))
        {
            auto start = std::move(it->second);
            stretchResizeSnapshots.erase(it);
            return start;
        }
    return std::nullopt;
}

async::Task<> EditorClips::handleStretchClipResizeCommit(std::int64_t index)
{
    return stretchCommitBody(index, lifetime);
}

async::Task<> EditorClips::stretchCommitBody(std::int64_t index, Alive alive)
{
    if (! isValidClipIndex(index))
        co_return;
    auto clip = openProject.clips[static_cast<std::size_t>(index)];
    if (clip->isMidi())
        co_return;
    const auto start = takeStretchStart(clip);
    // A capture refuses steps from outside it: the release is recorded once
    // it has ended, where the clip is then; a clip it deleted records nothing.
    while (undoHistory.manager().capturesFromOutside())
    {
        auto finding = clipIndexAfterCapture(clip->clipId, alive);
        const auto found = co_await finding;
        if (! found.has_value())
            co_return;
        index = *found;
        clip = openProject.clips[static_cast<std::size_t>(index)];
    }
    if (! allowProjectMutation())
    {
        // The rights went during the drag: the clip and the project's switch
        // go back to where the drag found them, as saved.
        if (start.has_value())
        {
            auto before = start->before;
            before.tempoStretchEnabled = start->stretchWasEnabled;
            auto restoring = applyClipStretchSnapshot(index, clip->clipId, std::move(before));
            co_await restoring;
        }
        co_return;
    }
    // The drag may have turned the project's switch on, which makes every
    // other flagged clip follow too: the step holds the switch, so that its
    // undo puts those clips back to their own lengths.
    std::optional<ClipStretchSnapshot> before;
    auto after = stretchDragSnapshot(*clip);
    if (start.has_value())
    {
        before = start->before;
        before->tempoStretchEnabled = start->stretchWasEnabled;
        after.tempoStretchEnabled = openProject.tempoStretchEnabled;
    }
    // The drag turned the switch live without filing the other followers'
    // new lengths: they are filed now, before the waits of the pushes.
    const bool switchTurned = start.has_value() && openProject.tempoStretchEnabled != start->stretchWasEnabled;
    if (switchTurned)
        updateOverallDurationIfNeeded({}, {}, true);
    if (before.has_value() && ! before->approximatelyEquals(after))
    {
        auto executing = executeStretchAction(index, "Stretch clip", std::move(*before), std::move(after));
        co_await executing;
    }
    else
    {
        // Nothing changed, or no live update came: the engine gets the clip as it is.
        auto resending = resendClipTimingAndMix(index, clip);
        co_await resending;
    }
    // The live drag turned the project's switch already, so the step saw no turn.
    if (start.has_value())
    {
        auto following = resendTempoFollowersIfStretchSwitchTurned(start->stretchWasEnabled, switchTurned);
        co_await following;
    }
}

} // namespace tramelo
