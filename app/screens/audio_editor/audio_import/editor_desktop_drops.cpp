/*
 * Turns desktop file drags over the editor into a preview on the timeline and, on a drop, into
 * audio imports. While the project is not ready, drops wait in a queue that
 * flushPendingDesktopFinderDrops empties later, and the other drag phases are discarded. A hover
 * keeps the first audio file in dragData, which the preview, the background duration lookup and
 * the drop's placement share. A drop copies that data, clears the preview, asks the timeline for a
 * row and time, then hands the files to a batch that imports them one after another under a single
 * import hold.
 */
#include "app/screens/audio_editor/audio_import/editor_desktop_drops.h"

#include "app/core/start_without_waiting.h"
#include "app/l10n/l10n.h"
#include "app/screens/audio_editor/audio_import/editor_audio_import.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_timeline_pro/audio_canvas_timeline_controller.h"
#include "embedding/common/required_services.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <set>

namespace tramelo
{
namespace
{
// The duration starts at 0 because it is not known yet; resolveDragDuration fills it in later. A
// path ending in "drums/loop.wav" gives the name "loop.wav".
SampleDragData dragDataFor(const DesktopFileDropItem& item)
{
    return SampleDragData { item.path, std::filesystem::path(item.path).filename().string(), 0.0 };
}

} // namespace

EditorDesktopDrops::EditorDesktopDrops(Session session, Services s)
    : openProject(session.project),
      stateFields(session.fields),
      editorNotices(session.notices),
      editorRows(session.rows),
      editorClips(session.clips),
      lifetime(std::move(session.alive)),
      services(required(std::move(s)))
{
    // Subscribed last, once the services have been checked: the listener captures a bare this and
    // uses them at the first event.
    dragSession = DesktopFileIngressService::listenToDragSession([this](const DesktopFileDragEvent& event) { takeEvent(event); });
}

// The subscription ends first so that no event reaches a half-destroyed object. The preview
// belongs to the timeline and would otherwise stay drawn there.
EditorDesktopDrops::~EditorDesktopDrops()
{
    dragSession.cancel();
    if (auto* timeline = services.timelineController())
        timeline->clearExternalSampleDropPreview();
}

EditorDesktopDrops::Services EditorDesktopDrops::required(Services services)
{
    requireServices("The editor's desktop drops", {
        { static_cast<bool>(services.isShown), "isShown" },
        { static_cast<bool>(services.canMutateProject), "canMutateProject" },
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.timelineController), "timelineController" },
    });
    return services;
}

// A project that loaded once but is loading again counts as not ready, so all three flags are
// asked.
bool EditorDesktopDrops::readyForDrops() const
{
    const auto& startup = stateFields.startup;
    return startup.loadedOnce && ! startup.isProjectLoading && ! startup.editorLoading;
}

// Only a drop is worth keeping while the editor loads: it carries its files and position, whereas
// a hover means nothing once the pointer has moved on.
void EditorDesktopDrops::takeEvent(const DesktopFileDragEvent& event)
{
    if (readyForDrops())
        startWithoutWaiting(handleDesktopFinderDragEvent(event), "Desktop file drop");
    else if (event.phase == DesktopFileDragPhase::dropped)
        waiting.push_back(event);
}

async::Task<> EditorDesktopDrops::flushPendingDesktopFinderDrops()
{
    // A copy in the coroutine's own frame, readable after a wait even when the editor and its
    // member are gone.
    const auto alive = lifetime;
    // The queue is moved out before the loop, since a drop arriving during a wait may append to
    // the member and would invalidate iterators over it.
    auto drops = std::exchange(waiting, {});
    for (auto& event : drops)
    {
        if (event.phase != DesktopFileDragPhase::dropped)
            continue;
        // One drop at a time, in order of arrival: each batch needs the import hold, and a batch
        // that gets none imports nothing.
        auto dropping = handleDesktopFinderDragDrop(std::move(event), alive);
        co_await dropping;
        alive.throwIfCancelled();
    }
}

async::Task<> EditorDesktopDrops::handleDesktopFinderDragEvent(DesktopFileDragEvent event)
{
    if (! services.canMutateProject() || ! services.isShown())
    {
        // Edits stopped while the drag was over the timeline (rights lost, an
        // exit begun): its preview goes now, or no later event would take it away.
        if (dragData.has_value() || dragging.value())
            clearDesktopFinderDragPreview();
        co_return;
    }
    switch (event.phase)
    {
        case DesktopFileDragPhase::entered:
        case DesktopFileDragPhase::moved:
            handleDesktopFinderDragHover(event);
            break;
        case DesktopFileDragPhase::exited:
            clearDesktopFinderDragPreview();
            break;
        case DesktopFileDragPhase::dropped:
        {
            auto dropping = handleDesktopFinderDragDrop(std::move(event), lifetime);
            co_await dropping;
            break;
        }
    }
}

void EditorDesktopDrops::handleDesktopFinderDragHover(const DesktopFileDragEvent& event)
{
    // Only audio items can be previewed. A drag without any, such as one of project bundles alone,
    // also removes a preview left from before.
    const auto audio = event.audioItems();
    if (audio.empty())
    {
        clearDesktopFinderDragPreview();
        return;
    }
    // Without a position the last preview stays as it is.
    if (! event.position.has_value())
        return;
    const auto& first = audio.front();
    // Moves arrive continuously, so the duration lookup starts only when the first file's path
    // changes. dragData is set before the lookup, which compares its path when the answer comes.
    if (! dragData.has_value() || dragData->path != first.path)
    {
        dragData = dragDataFor(first);
        startWithoutWaiting(resolveDragDuration(first.path, lifetime), "Desktop drag duration");
    }
    // The view is refreshed once, when the drag becomes active; later moves only update the
    // timeline's preview.
    if (! stateFields.sampleBrowser.sampleDragActive)
    {
        dragging.setValue(true);
        stateFields.sampleBrowser.sampleDragActive = true;
        services.refreshAudioEditorView();
    }
    if (auto* timeline = services.timelineController())
        timeline->updateExternalSampleDropPreview(*event.position, *dragData);
}

void EditorDesktopDrops::clearDesktopFinderDragPreview()
{
    // Forgetting the path makes a duration lookup still under way discard its answer.
    stateFields.sampleBrowser.desktopFileDragDurationPath.reset();
    dragData.reset();
    if (auto* timeline = services.timelineController())
        timeline->clearExternalSampleDropPreview();
    dragging.setValue(false);
    // Clearing twice is harmless: the second call finds the flag down and skips the refresh.
    auto& active = stateFields.sampleBrowser.sampleDragActive;
    if (! active)
        return;
    active = false;
    if (services.isShown())
        services.refreshAudioEditorView();
}

async::Task<> EditorDesktopDrops::resolveDragDuration(std::string path, async::CancellationToken alive)
{
    stateFields.sampleBrowser.desktopFileDragDurationPath = path;
    auto resolving = editorClips.sampleDurations().resolveSampleDuration(path);
    const auto duration = co_await resolving;
    alive.throwIfCancelled();
    // The answer may be late. If file A's lookup ends after the drag changed to file B, the paths
    // differ and A's length is dropped; an unknown, zero or negative length leaves the duration at
    // 0.
    if (! services.isShown() || stateFields.sampleBrowser.desktopFileDragDurationPath != path || ! dragData.has_value()
        || dragData->path != path || ! duration.has_value() || duration->count() <= 0)
        co_return;
    const auto ms = static_cast<double>(duration->count());
    if (ms == dragData->durationMs)
        co_return;
    dragData->durationMs = ms;
    services.refreshAudioEditorView();
}

async::Task<> EditorDesktopDrops::handleDesktopFinderDragDrop(DesktopFileDragEvent event, async::CancellationToken alive)
{
    if (! services.canMutateProject())
        co_return;
    // Copied before the clearing below resets it, so the placement can still use the duration
    // found during the hover.
    const auto kept = dragData;
    clearDesktopFinderDragPreview();
    std::optional<SampleDropPlacement> placement;
    const auto audio = event.audioItems();
    // A drop that had no hover is placed with its first audio file at duration 0. The fallback is
    // built even when kept has a value, so audio must not be empty here.
    if (event.position.has_value() && ! audio.empty())
        if (auto* timeline = services.timelineController())
            placement = timeline->placementForExternalSampleDrop(*event.position, kept.value_or(dragDataFor(audio.front())));
    // The timeline refuses audio at this spot, so audio is skipped; the batch still runs to give
    // the notice about project bundles.
    if (placement.has_value() && ! placement->acceptsAudio)
    {
        auto batch = handleDesktopFinderDropBatch(std::move(event.items), std::nullopt, std::nullopt, true, alive);
        co_await batch;
        co_return;
    }
    std::optional<std::int64_t> row;
    std::optional<double> startMs;
    // Without a placement both values stay empty, and the batch falls back to the selected row and
    // the transport position. A placement with a time but no row replaces only the time.
    if (placement.has_value())
    {
        // The timeline placed it by the rows it draws, which a row change
        // may have moved before the view was built again.
        if (placement->rowIndex.has_value())
            row = editorRows.indexNowOfShown(*placement->rowIndex);
        // The row it was dropped on is gone: its files go nowhere else.
        if (placement->rowIndex.has_value() && ! row.has_value())
        {
            editorNotices.showSmallNotice(editorNotices.translated("The clip could not be added safely. The project was not changed."));
            auto batch = handleDesktopFinderDropBatch(std::move(event.items), std::nullopt, std::nullopt, true, alive);
            co_await batch;
            co_return;
        }
        startMs = placement->startMs;
    }
    auto batch = handleDesktopFinderDropBatch(std::move(event.items), row, startMs, false, alive);
    co_await batch;
}

// Three files dropped on row 2 at 1500 ms land on rows 2, 3 and 4, all starting at 1500 ms. If the
// second fails, the third takes row 3, because only a successful import moves the row down.
async::Task<> EditorDesktopDrops::handleDesktopFinderDropBatch(std::vector<DesktopFileDropItem> items, std::optional<std::int64_t> dropRow,
                                                               std::optional<double> dropTimeMs, bool skipAudio,
                                                               async::CancellationToken alive)
{
    if (! services.canMutateProject() || ! services.isShown() || items.empty())
        co_return;
    // Held for the whole batch: between two files no import of it runs.
    auto held = editorClips.beginImport();
    // Without the hold the drop ends silently, before any notice.
    if (! held.has_value())
        co_return;
    std::vector<std::string> audio;
    bool bundles = false;
    for (const auto& item : items)
    {
        if (item.kind == DesktopFileDropKind::audio && ! skipAudio)
            audio.push_back(item.path);
        bundles = bundles || item.kind == DesktopFileDropKind::tramelo;
    }

    auto row = dropRow.value_or(stateFields.selection.selectedRowIndex);
    // The row under the pointer, found again once the engine's bracket is open.
    const auto dropped = editorRows.rowRefAt(row);
    // All the files start together.
    const double startMs = dropTimeMs.value_or(static_cast<double>(
        std::chrono::duration_cast<std::chrono::milliseconds>(stateFields.transport.transportPosition).count()));
    // From two files on, the overlay, the interface updates and the fade sync are turned off per
    // file; one engine bracket, one fade sync and one refresh after the loop replace them.
    const bool batch = audio.size() >= 2;
    std::size_t imported = 0;
    std::set<std::int64_t> touchedRowIds;
    // The versions are read once for all the drop's copies.
    const auto naming = std::make_shared<AudioFileNamingBatch>();
    // Sent here, awaited inside: an editor gone while the bracket opens
    // still ends it below.
    std::optional<async::Task<>> beginning;
    if (batch)
        beginning = TrameloEngine::beginProjectClipLoad();
    // C++ forbids co_await inside a catch handler, so the exception is stored and thrown again
    // once the bracket has been closed.
    std::exception_ptr failure;
    bool pointedRowGone = false;
    try
    {
        if (beginning.has_value())
            co_await *beginning;
        const auto now = editorRows.currentIndexOf(dropped);
        if (now >= 0)
            row = now;
        // The row under the pointer was deleted meanwhile: its place now
        // names a row the files were never dropped on.
        pointedRowGone = now < 0 && dropped.rowId >= 0 && ! audio.empty();
        for (const auto& file : audio)
        {
            if (pointedRowGone)
                break;
            EditorAudioImport::InsertOptions options;
            options.row = row;
            options.timeMs = startMs;
            options.uploadMethod = "finder_drop";
            options.showLoadingOverlay = ! batch;
            options.notifyUi = ! batch;
            options.deferFadeSync = batch;
            // The options hold the naming weakly; the pointer kept by this batch is what keeps it
            // alive through the loop.
            options.naming = naming;
            // Taken before the wait, because an index can go stale during it. If this file targets
            // row 4 and a row above is deleted meanwhile, the reference gives 3, and the next file
            // goes to 4.
            const auto target = editorRows.rowRefAt(row);
            auto inserting = editorClips.audioImport().insertAudioFileAtTimeline(file, std::move(options), *held);
            const bool inserted = co_await inserting;
            alive.throwIfCancelled();
            // Rows added or deleted during the import move the row's place.
            if (const auto now = editorRows.currentIndexOf(target); now >= 0)
                row = now;
            if (! inserted)
                continue;
            // Reads the project's last clip as the one just imported. Row ids are collected
            // because indices shift, and the set keeps a row from being synced twice.
            ++imported;
            if (! openProject.clips.empty())
                touchedRowIds.insert(openProject.clips.back()->rowId);
            // The next file goes one row down; the import makes the rows it needs.
            ++row;
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (batch)
    {
        // The engine's bracket closes whatever happened in it, also once the editor went.
        auto ending = TrameloEngine::endProjectClipLoad();
        co_await ending;
        alive.throwIfCancelled();
        // Runs after a failure too, so files imported before it still get their deferred fades.
        auto syncing = editorClips.syncClipFadesForRowsToEngine(touchedRowIds);
        co_await syncing;
        alive.throwIfCancelled();
        if (services.isShown())
            services.refreshAudioEditorView();
    }
    // A failed batch ends here, so the notices below, including the count of imported files, are
    // not shown.
    if (failure != nullptr)
        std::rethrow_exception(failure);
    if (! services.isShown())
        co_return;
    if (pointedRowGone)
        editorNotices.showSmallNotice(editorNotices.translated("The clip could not be added safely. The project was not changed."));
    if (imported == 1)
        editorNotices.showSmallNotice(editorNotices.translated("Imported 1 dropped audio file."));
    else if (imported > 1)
        editorNotices.showSmallNotice(L10n::translateWithParams(editorNotices.l10nContext(), "Imported {count} dropped audio files.",
                                                                { { "count", std::to_string(imported) } }));
    // Bundles are never imported by a drop here; a mixed drop can show this notice after the one
    // for its audio.
    if (bundles)
        editorNotices.showSmallNotice(editorNotices.translated("Project bundles can be imported from Home."));
}

} // namespace tramelo
