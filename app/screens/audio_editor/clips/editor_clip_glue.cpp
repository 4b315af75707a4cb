#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/clip_operation_index.h"
#include "app/screens/audio_editor/clip_waveform_extractor.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/editor_state_objects.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/rows/editor_rows.h"
#include "app/screens/audio_editor/undo/editor_undo_history.h"
#include "app/core/text_units.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/clip_lookups.h"
#include "app/screens/audio_editor/compound_undo_action.h"
#include "app/screens/audio_editor/editor_undo_manager.h"
#include "app/screens/audio_editor/free_audio_file_path.h"
#include "app/screens/audio_editor/glue_export_clip_snapshot.h"
#include "app/screens/audio_editor/project_audio_file_holds.h"
#include "app/screens/audio_editor/render_file_naming.h"
#include "embedding/async/async_error.h"
#include "embedding/async/failure_of.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "tramelo_engine/tramelo_engine.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

namespace tramelo
{
namespace
{
constexpr const char* glueFailed = "Could not glue these clips.";
constexpr const char* glueHalfUndone = "Could not glue these clips. Undo brings back the rest.";

// Where the list holds each clip now; none when one of them has left it.
std::optional<std::set<std::int64_t>> currentPlacesOf(const std::vector<EditorClip>& clips, const std::vector<EditorClip>& glued)
{
    std::set<std::int64_t> places;
    for (const auto& clip : glued)
    {
        const auto place = indexOfClip(clips, clip);
        if (! place.has_value())
            return std::nullopt;
        places.insert(static_cast<std::int64_t>(*place));
    }
    return places;
}

// The stretch of the timeline the glued clips cover, in seconds.
struct GlueWindow
{
    double startSec = 0.0;
    double spanSec = 0.0;
};

GlueWindow glueWindowOf(const std::vector<EditorClip>& glued, const ClipTempoContext& context)
{
    auto startSec = glued.front()->offset;
    auto endSec = startSec;
    for (const auto& clip : glued)
    {
        startSec = std::min(startSec, clip->offset);
        endSec = std::max(endSec, clip->offset + clipTimelineDurationSec(*clip, context));
    }
    return { startSec, endSec - startSec };
}

bool onOneRow(const std::vector<EditorClip>& glued)
{
    const auto rowIndex = glued.front()->rowIndex;
    return std::all_of(glued.begin(), glued.end(), [rowIndex](const EditorClip& clip) { return clip->rowIndex == rowIndex; });
}

bool spansEnough(const GlueWindow& window) { return std::isfinite(window.spanSec) && window.spanSec > 0.05; }

// What a render is of: the glued clips' entries of its snapshot.
Json renderedEntries(const std::string& snapshot)
{
    auto entries = Json::parse(snapshot);
    Json rendered = Json::array();
    for (auto& entry : entries)
        if (entry.value("alive", false))
        {
            // A checkpoint may name a clip's gathered copy meanwhile: the same
            // audio. An undone glue puts its clips back under new engine ids.
            entry.erase("sourceFilePath");
            entry.erase("clipId");
            rendered.push_back(std::move(entry));
        }
    return rendered;
}

// The glue's step, which takes back what it did when it fails part-way:
// a failed step is on no stack, so the clips it had deleted would be named
// by nothing, and a checkpoint would remove their audio. What it cannot
// take back is kept as a step of its own, on its first run and every redo.
class GlueClipsAction final : public CompoundUndoAction
{
public:
    // False when something could not be undone.
    using RollBack = std::function<async::Task<bool>()>;
    using KeepRest = std::function<void()>;

    GlueClipsAction(std::vector<EditorUndoActionPtr> steps, RollBack rollBack, KeepRest keepRest)
        : CompoundUndoAction("Glue clips", std::move(steps), false), rollBack(std::move(rollBack)),
          keepRest(std::move(keepRest))
    {
    }

    async::Task<> redo() override { return redoImpl(); }

private:
    async::Task<> redoImpl()
    {
        auto redoing = async::failureOf(CompoundUndoAction::redo());
        const auto failure = (co_await redoing).error;
        if (failure == nullptr)
            co_return;
        auto rollingBack = rollBack();
        if (! co_await rollingBack)
        {
            keepRest();
            throw EditorUndoCaptureRollbackException();
        }
        std::rethrow_exception(failure);
    }

    RollBack rollBack;
    KeepRest keepRest;
};

// Recorded once the undo or redo under way has ended: a failing redo's own
// step is still running when its left-over is made. Its files are held until then.
async::Task<> recordGlueLeftOver(EditorUndoManager& manager, EditorUndoActionPtr step,
                                 [[maybe_unused]] ProjectAudioFileHolds::Hold held, [[maybe_unused]] async::CancellationToken alive)
{
    auto recording = manager.addWithoutExecute(std::move(step));
    co_await recording;
}

// The parts of a glue's step still in effect, in the order they ran.
std::vector<EditorUndoActionPtr> stillApplied(const std::vector<std::shared_ptr<DeleteClipAction>>& deletions,
                                              const std::shared_ptr<AddClipAction>& add)
{
    std::vector<EditorUndoActionPtr> applied;
    for (const auto& deletion : deletions)
        if (! deletion->findClip().has_value())
            applied.push_back(deletion);
    if (add->addedClip().has_value())
        applied.push_back(add);
    return applied;
}
} // namespace

std::string EditorClips::buildGlueExportClipSnapshotJson(const std::set<std::int64_t>& indices,
                                                                     double windowStartSec) const
{
    return buildGlueExportClipSnapshotJson(openProject.clips, indices, windowStartSec);
}

std::string EditorClips::buildGlueExportClipSnapshotJson(const std::vector<EditorClip>& clips,
                                                         const std::set<std::int64_t>& indices, double windowStartSec) const
{
    const auto& hooks = clipEditors;
    return tramelo::buildGlueExportClipSnapshotJson(
        clips, indices, windowStartSec,
        { openProject.rows, clipTempoContext(), openProject.settings.crossfadeMode,
          stateFields.liveMidi.supportsLiveMidiClipPlayback, hooks.hostedInstrumentUnplayable,
          hooks.liveMidiEngineInstrumentId, hooks.normalizedInstrumentParamsForPlayback });
}

async::Task<> EditorClips::handleGlueClips(std::vector<std::int64_t> indices)
{
    return glueClipsBody(std::move(indices), lifetime);
}

async::Task<> EditorClips::glueClipsBody(std::vector<std::int64_t> indices, Alive alive)
{
    if (! allowProjectMutation())
        co_return;
    const auto sorted = clipIndicesByRowAndStart(openProject.clips, indices);
    if (sorted.size() < 2)
        co_return;
    // The clips themselves, not their indices: the list may change while the engine renders.
    std::vector<EditorClip> glued;
    for (const auto index : sorted)
        glued.push_back(openProject.clips[static_cast<std::size_t>(index)]);
    if (! onOneRow(glued))
    {
        editorNotices.showSmallNotice("Glue clips on one row at a time.");
        co_return;
    }
    if (! spansEnough(glueWindowOf(glued, clipTempoContext())))
        co_return;

    // The folder stays where it is until the glued clip has joined the project.
    auto gluing = stateObjects.projectFolderRenders->duringRender(
        [this, glued = std::move(glued), alive] { return renderGluedClip(glued, alive); });
    co_await gluing;
}

async::Task<> EditorClips::renderGluedClip(std::vector<EditorClip> glued, Alive alive)
{
    const auto project = projectDir();
    const auto audioFolder = ProjectManager::audioDir(project);
    const auto stamp = services.nowMicros();
    // Held from when its name is picked until the glued clip has joined, or
    // the glue has ended without it.
    auto held = stateObjects.projectAudioFileHolds->hold();
    // A folder that cannot be made shows up below as a render that wrote nothing.
    // Tasks are held in named locals across each wait: temporaries inside an
    // awaited expression are not kept safely by every compiler we build with.
    auto naming = renderFileNamedOrTold(
        async::runOnWorker("glue audio folder",
                           [project, audioFolder, stamp, inUse = audioNamesInUse(), &held] {
                               std::error_code ignored;
                               std::filesystem::create_directories(audioFolder, ignored);
                               // The clock alone can name a file that is there already.
                               return freeStampedRenderPath(audioFolder, "glued_", stamp, inUse.claimingFor(held, project));
                           }),
        alive, editorNotices, glueFailed);
    const auto target = co_await naming;
    editorNotices.showSmallNotice("Gluing selected clips...");

    // The list may have changed while the name was found: the render is of
    // the clips being replaced, at the places they hold now.
    const auto places = currentPlacesOf(openProject.clips, glued);
    // So is the window, of the clips as they stand now: one moved meanwhile
    // would otherwise be cut off at the window's old end.
    const auto window = glueWindowOf(glued, clipTempoContext());
    if (! places.has_value() || ! onOneRow(glued) || ! spansEnough(window))
    {
        editorNotices.showSmallNotice(glueFailed);
        co_return;
    }
    const auto startSec = window.startSec;
    const auto spanSec = window.spanSec;
    ExportMixRequest request;
    request.outPath = target.string();
    request.clipSnapshotJson = buildGlueExportClipSnapshotJson(*places, startSec);
    const auto renderedClips = renderedEntries(request.clipSnapshotJson);
    request.sampleRate = 48000;
    request.wavBitDepth = 24;
    request.wavDithering = false;
    request.dryClipRender = true;
    const AbandonableRender render(target, audioFolder, "glued_");
    auto rendering = services.renderProjectMix(render.wrap([request] { return TrameloEngine::exportMix(request); }));
    // Judged by the glued clip joining, not by the clips there at the end:
    // once it joined, a deletion on the undo stack, the clipboard or a saved
    // copy may name its render.
    const auto gluedJoined = std::make_shared<bool>(false);
    // Once the step runs, its undo history may name the render.
    bool stepBegun = false;
    try
    {
        const auto written = trimmed(co_await rendering);
        const std::filesystem::path rendered = written.empty() ? target : std::filesystem::path(written);

        auto measuring = async::runOnWorker("glue render size", [rendered] { return measureRender(rendered); });
        const auto measured = co_await measuring;
        if (measured == RenderedFile::missing)
        {
            editorNotices.showSmallNotice(glueFailed);
            co_return;
        }
        // A render no clip took would stay in the audio folder unseen. The editor
        // is told before the removal's wait: it may close during it, and this
        // step holds no token of its own to end with it.
        const auto dropUnusedRender = [this, rendered, audioFolder, gluedJoined]() -> async::Task<> {
            const bool named = std::any_of(openProject.clips.begin(), openProject.clips.end(),
                                           [&rendered](const EditorClip& clip) { return clip->file == rendered; });
            if (named || *gluedJoined)
                return async::Task<>::completed();
            return removeUnusedRender(rendered, audioFolder, "glued_");
        };
        const auto giveUp = [this, dropUnusedRender](std::string notice) {
            editorNotices.showSmallNotice(notice);
            return dropUnusedRender();
        };
        if (measured == RenderedFile::empty)
        {
            auto givingUp = giveUp("Glue render was empty.");
            co_await givingUp;
            co_return;
        }
        // A clip deleted during the render would make the step delete a stranger;
        // one moved, trimmed or otherwise changed meanwhile is not what was rendered.
        const auto placesNow = currentPlacesOf(openProject.clips, glued);
        if (! placesNow.has_value() || renderedEntries(buildGlueExportClipSnapshotJson(*placesNow, startSec)) != renderedClips)
        {
            auto givingUp = giveUp(glueFailed);
            co_await givingUp;
            co_return;
        }

        // A failed step is on no stack, and names nothing, from when it fails
        // until its rollback has brought the clips back: their files are held
        // until the glue ends.
        std::vector<std::filesystem::path> replacedFiles;
        for (const auto& clip : glued)
            replacedFiles.push_back(clip->file);
        const auto replaced = stateObjects.projectAudioFileHolds->hold(replacedFiles);
        // Deleted from the last list position down, so the undo, which runs
        // them backwards, puts each clip back at its position from the first
        // one up: a higher position restored first would land past clips that
        // are still missing below it.
        std::vector<std::shared_ptr<DeleteClipAction>> deletions;
        for (const auto& clip : glued)
            deletions.push_back(buildDeleteClipAction(clip));
        std::sort(deletions.begin(), deletions.end(),
                  [](const auto& a, const auto& b) { return a->originalIndex() > b->originalIndex(); });
        // The step's deletions wait for the engine one by one, and other edits
        // land between them, on every redo too: the clips as they left the list
        // must still be what was rendered, else the glued clip would stand in
        // for audio it lacks. Each deletion holds its clip as it left; run from
        // the last list position down, backwards they are in list order.
        std::set<std::int64_t> every;
        for (std::size_t i = 0; i < deletions.size(); ++i)
            every.insert(static_cast<std::int64_t>(i));
        auto asRendered = [this, deletions, every, startSec, renderedClips] {
            std::vector<EditorClip> inListOrder;
            for (auto it = deletions.rbegin(); it != deletions.rend(); ++it)
                inListOrder.push_back((*it)->templateClip());
            return renderedEntries(buildGlueExportClipSnapshotJson(inListOrder, every, startSec)) == renderedClips;
        };
        // The row where the clips stand now: rows may have been added or removed above.
        const auto add = buildGluedClipAddAction(rendered, glued.front()->rowIndex, startSec * 1000.0,
                                                 std::chrono::milliseconds(std::llround(spanSec * 1000.0)), gluedJoined,
                                                 std::move(asRendered));
        std::vector<EditorUndoActionPtr> steps(deletions.begin(), deletions.end());
        steps.push_back(add);
        stepBegun = true;
        auto executing = async::failureOf(undoHistory.manager().execute(glueStep(std::move(steps), deletions, add)));
        if (const auto failure = (co_await executing).error)
        {
            // The step has put back what it could, and kept what it could not.
            if (stillApplied(deletions, add).empty())
            {
                auto givingUp = giveUp(glueFailed);
                co_await givingUp;
                std::rethrow_exception(failure);
            }
            auto dropping = dropUnusedRender();
            co_await dropping;
            updateOverallDurationIfNeeded();
            if (isShown())
                refreshAudioEditorView();
            std::rethrow_exception(failure);
        }
        updateOverallDurationIfNeeded();
        if (isShown())
            refreshAudioEditorView();
    }
    catch (const async::Cancelled&)
    {
        // The editor went while the render ran or before its step: nothing
        // will ever name the file the engine writes for it.
        if (! stepBegun && ! *gluedJoined)
            render.abandon();
        throw;
    }
}

EditorUndoActionPtr EditorClips::glueStep(std::vector<EditorUndoActionPtr> steps,
                                          std::vector<std::shared_ptr<DeleteClipAction>> deletions,
                                          std::shared_ptr<AddClipAction> add)
{
    return std::make_shared<GlueClipsAction>(
        std::move(steps), [this, deletions, add] { return rollBackPartialGlue(deletions, add, lifetime); },
        [this, deletions, add] { keepGlueLeftOver(deletions, add); });
}

void EditorClips::keepGlueLeftOver(const std::vector<std::shared_ptr<DeleteClipAction>>& deletions,
                                   const std::shared_ptr<AddClipAction>& add)
{
    auto left = stillApplied(deletions, add);
    if (left.empty())
        return;
    std::vector<std::filesystem::path> files;
    for (const auto& deletion : deletions)
        files.push_back(deletion->templateClip()->file);
    if (const auto& glued = add->addedClip(); glued.has_value())
        files.push_back((*glued)->file);
    editorNotices.showSmallNotice(glueHalfUndone);
    async::runDetached(recordGlueLeftOver(undoHistory.manager(), glueStep(std::move(left), deletions, add),
                                          stateObjects.projectAudioFileHolds->hold(files), lifetime));
}

// Both steps below go on after waits of their own: the token ends them
// with the editor, which may close in the turn before they resume.
async::Task<bool> EditorClips::rollBackPartialGlue(std::vector<std::shared_ptr<DeleteClipAction>> deletions,
                                                              std::shared_ptr<AddClipAction> add, [[maybe_unused]] Alive alive)
{
    bool complete = true;
    // Deletions ran from the last list position down; the ones whose clip is
    // gone are undone last first, so from the first position up.
    auto applied = stillApplied(deletions, add);
    std::reverse(applied.begin(), applied.end());
    for (const auto& step : applied)
    {
        try
        {
            auto undoing = step->undo();
            co_await undoing;
        }
        catch (const async::Cancelled&)
        {
            throw;
        }
        catch (...)
        {
            complete = false;
        }
    }
    updateOverallDurationIfNeeded();
    co_return complete;
}

async::Task<> EditorClips::addGluedClip(AudioClipAdd add, [[maybe_unused]] Alive alive)
{
    const auto file = add.file;
    auto adding = addAudioTrackFromProjectFile(std::move(add));
    co_await adding;
    // The add gives up quietly when the engine refuses the render; the glue
    // must fail then, so its deletions are put back and no step is recorded.
    if (std::none_of(openProject.clips.begin(), openProject.clips.end(), [&file](const EditorClip& clip) { return clip->file == file; }))
        throw EditorStateError("glue_clip_add_failed");
}

std::shared_ptr<AddClipAction> EditorClips::buildGluedClipAddAction(std::filesystem::path file, std::int64_t row,
                                                                                double startMs,
                                                                                std::chrono::milliseconds trimEnd,
                                                                                std::shared_ptr<bool> joinedOnce,
                                                                                std::function<bool()> asRendered)
{
    const auto check = std::move(asRendered);
    auto steps = clipAddSteps([this, file, joinedOnce, check](ClipPlacement placement, ClipJoined joined) {
        if (! check())
            throw EditorStateError(glueFailed);
        AudioTrack settings;
        settings.gain = 2.0;   // 0 dB
        settings.sourceTempoBpm = openProject.tempo;
        settings.stretchToProjectTempo = false;
        settings.tempoStretchPreservePitch = false;
        AudioClipAdd add;
        add.file = file;
        add.rowIndex = placement.row;
        add.startMs = placement.timeMs;
        add.label = "Glued Clip";
        add.trimStart = placement.trimStart;
        add.trimEnd = placement.trimEnd;
        add.settings = std::move(settings);
        add.onAdmissionResult = [this](JuceMutationResult result) { showClipAdmissionFailure(result); };
        add.onJoined = [joinedOnce, joined = std::move(joined)](const EditorClip& clip) {
            *joinedOnce = true;
            if (joined)
                joined(clip);
        };
        return addGluedClip(std::move(add), lifetime);
    });
    // A later redo adds the glued clip from its copy: the clips it replaces
    // must still be what was rendered then too.
    steps.addClipFromPayload = [fromPayload = std::move(steps.addClipFromPayload), check](AudioTrack payload) {
        if (! check())
            throw EditorStateError(glueFailed);
        return fromPayload(std::move(payload));
    };
    return makeAddAudioTrackAction(openProject.clips, { row, startMs, std::chrono::microseconds(0), trimEnd },
                                   std::move(steps));
}

} // namespace tramelo
