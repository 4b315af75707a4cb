// Capture of the whole mix into a new row of the project.
#include "app/screens/audio_editor/editor_capture_mix.h"

#include "app/core/debug_log.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "app/helpers/project_manager.h"
#include "app/screens/audio_editor/clips/editor_clips.h"
#include "app/screens/audio_editor/editor_state_fields.h"
#include "app/screens/audio_editor/export/editor_export.h"
#include "app/screens/audio_editor/free_audio_file_path.h"
#include "app/screens/audio_editor/notices/editor_notices.h"
#include "app/screens/audio_editor/project_audio_file_holds.h"
#include "app/screens/audio_editor/project_folder_renders.h"
#include "app/screens/audio_editor/project_model.h"
#include "app/screens/audio_editor/render_file_naming.h"
#include "app/screens/audio_editor/rows/editor_row_commands.h"
#include "embedding/async/async_error.h"
#include "embedding/async/error_hook.h"
#include "embedding/async/run_on_worker.h"
#include "tramelo_engine/tramelo_engine.h"

#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{
const std::string captureFailed = "Could not capture the mix.";
} // namespace

EditorCaptureMix::EditorCaptureMix(Session s, Services v) : session(s), services(std::move(v))
{
    requireServices("The mix capture", { { static_cast<bool>(services.canMutateProject), "canMutateProject" },
                                         { static_cast<bool>(services.captureDeckBusy), "captureDeckBusy" },
                                         { static_cast<bool>(services.refresh), "refresh" },
                                         { static_cast<bool>(services.projectDir), "projectDir" },
                                         { static_cast<bool>(services.nowMicros), "nowMicros" },
                                         { static_cast<bool>(services.scheduleProjectAutosave), "scheduleProjectAutosave" } });
}

async::Task<> EditorCaptureMix::handleCaptureMixToTimeline()
{
    return captureBody(session.alive);
}

void EditorCaptureMix::setRunning(bool value)
{
    // Set even when the editor is not shown: the flag guards the next press.
    running = value;
    services.refresh([] {});
}

async::Task<> EditorCaptureMix::captureBody(Alive alive)
{
    // Tested and set with no wait in between: two quick presses start one render.
    const auto& fields = session.fields;
    if (! services.canMutateProject() || running || services.captureDeckBusy() || fields.recording.isRecordingAudio
        || fields.midiRecording.isRecordingMidi)
        co_return;
    if (session.project.clips.empty())
    {
        session.notices.showSmallNotice("Nothing to capture yet.");
        co_return;
    }
    setRunning(true);
    session.notices.showSmallNotice("Capturing mix...");
    std::exception_ptr failure;
    try
    {
        // The folder stays where it is until the clip has joined the project.
        auto capturing = session.folderRenders.duringRender([this, alive] { return renderAndPlace(alive); });
        co_await capturing;
    }
    catch (const async::Cancelled&)
    {
        throw;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    setRunning(false);
    // The deck's button is a view callback: nothing may escape into it.
    if (failure != nullptr)
        debugPrint("Capture mix failed: " + async::describeError(failure));
}

async::Task<> EditorCaptureMix::renderAndPlace(Alive alive)
{
    const auto project = services.projectDir();
    const auto audioFolder = ProjectManager::audioDir(project);
    const auto stamp = services.nowMicros();
    // Held from when its name is picked until the captured clip has joined,
    // or its render is removed.
    auto held = session.fileHolds.hold();
    // No folder or no free name for the capture fails it.
    auto naming = renderFileNamedOrTold(
        async::runOnWorker("capture audio folder",
                           [project, audioFolder, stamp, inUse = session.clips.audioNamesInUse(), &held] {
                               fs::create_directories(audioFolder);
                               // The clock alone can name a file that is there already, which a
                               // failed render would then remove.
                               return freeStampedRenderPath(audioFolder, "capture_mix_", stamp, inUse.claimingFor(held, project));
                           }),
        alive, session.notices, captureFailed);
    const auto target = co_await naming;

    auto preparing = session.exporter.prepareNativeEngineStateForExport([](double) {});
    co_await preparing;
    ExportMixRequest request;
    request.outPath = target.string();
    request.clipSnapshotJson = session.exporter.buildNativeExportClipSnapshotJson();
    request.sampleRate = sampleRate;
    request.wavBitDepth = wavBitDepth;
    request.wavDithering = false;
    const AbandonableRender render(target, audioFolder, "capture_mix_");
    auto rendering = session.exporter.renderProjectMix(render.wrap([request] { return TrameloEngine::exportMix(request); }));
    bool placed = false;
    try
    {
        const auto written = trimmed(co_await rendering);
        const fs::path rendered = written.empty() ? target : fs::path(written);

        auto measuring = async::runOnWorker("capture render size", [rendered] { return measureRender(rendered); });
        const auto measured = co_await measuring;
        if (measured != RenderedFile::audio)
        {
            auto removing = removeUnusedRender(rendered, audioFolder, "capture_mix_");
            co_await removing;
            session.notices.showSmallNotice(captureFailed);
            co_return;
        }

        auto creating = session.rowCommands.createCaptureTargetRow("Mix Capture");
        const auto rowIndex = co_await creating;
        if (rowIndex >= 0)
        {
            AudioTrack settings;
            settings.gain = 2.0;   // 0 dB
            settings.sourceTempoBpm = session.project.tempo;
            settings.stretchToProjectTempo = false;
            settings.tempoStretchPreservePitch = false;
            EditorClips::AudioClipAdd add;
            add.file = rendered;
            add.rowIndex = rowIndex;
            add.startMs = 0.0;
            add.label = "Mix Capture";
            add.settings = std::move(settings);
            // Judged by its own clip joining, not by the clips there at the end:
            // a captured clip deleted before the add ended is brought back by
            // that deletion's undo, which plays this render.
            add.onJoined = [&placed](const EditorClip&) { placed = true; };
            auto adding = session.clips.addAudioTrackFromProjectFile(std::move(add));
            co_await adding;
        }
        // A render no clip ever named would stay in the folder unseen.
        if (! placed)
        {
            auto removing = removeUnusedRender(rendered, audioFolder, "capture_mix_");
            co_await removing;
            session.notices.showSmallNotice(captureFailed);
            co_return;
        }
    }
    catch (const async::Cancelled&)
    {
        // The editor went while the render or its placing ran: nothing will
        // ever name the file the engine writes for it.
        if (! placed)
            render.abandon();
        throw;
    }
    services.scheduleProjectAutosave();
    session.notices.showSmallNotice("Captured mix to a new audio track.");
}

} // namespace tramelo
