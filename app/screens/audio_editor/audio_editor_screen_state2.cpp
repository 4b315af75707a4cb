#include "app/screens/audio_editor/audio_editor_screen_state2.h"

#include "app/core/required_services.h"
#include "app/core/uuid.h"
#include "app/screens/audio_editor/editor_state_error.h"
#include "app/screens/audio_editor/project_load_migrations.h"
#include "app/screens/audio_editor/viewer_render_folder.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/async/scheduler.h"
#include "embedding/async/waits.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>

namespace tramelo
{
namespace
{

// The required services are there, and the wall clock unless the caller gives its own.
AudioEditorScreenState2::Services requiredServices(AudioEditorScreenState2::Services services)
{
    requireServices("The editor", {
        { static_cast<bool>(services.refreshAudioEditorView), "refreshAudioEditorView" },
        { static_cast<bool>(services.noticeHost), "noticeHost" },
        { static_cast<bool>(services.popEditorRoute), "popEditorRoute" },
        { static_cast<bool>(services.backgroundRoute), "backgroundRoute" },
        { static_cast<bool>(services.messengerAfterExit), "messengerAfterExit" },
    });
    if (! services.nowMicros)
        services.nowMicros = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    return services;
}

} // namespace

AudioEditorScreenState2::AudioEditorScreenState2(Services s, EditorDialogServices dialogs)
    : services(requiredServices(std::move(s))),
      dialogServices(dialogs.required()),
      editorNotices({ services.noticeHost, services.isMounted, services.l10nContext, services.insertSystemChatText })
{
    stateFields.cloud.editRequestIdempotencyKey = uuidV4();
    stateFields.chat.chatSessionId = uuidV4();
    stateFields.audioRoute.editorInstanceId = uuidV4();
    transportStopwatchStart = async::Scheduler::current().now();
    undoHistory.manager().canMutate = [this]() -> std::optional<bool> { return canMutateProject(); };
    undoHistory.manager().mutationGate = [this](const EditorUndoActionPtr& action) { return editorSave.listenOnlyMutationGate(action); };
    if (! services.handleBackPressed)
        services.handleBackPressed = [this] { return handleBackPressed(); };
    // Leaving and losing access reach the editor's own cloud autosave unless a
    // test stands in for it.
    editorExit.hooks().quiesceEditorAutoPreparation = [this] { editorCloudAutoSave.quiesceEditorAutoPreparation(); };
    editorExit.hooks().scheduleEditorAutoSave = [this] { editorCloudAutoSave.scheduleEditorAutoSave(); };
    editorExit.hooks().cancelCloudSaveTimer = [this] { editorCloudAutoSave.cancelCloudAutoSaveTimer(); };
    accessHookSet.cancelCloudSaveTimer = [this] { editorCloudAutoSave.cancelCloudAutoSaveTimer(); };
    accessHookSet.pauseCloudAutoSave = [this](const std::string& code) {
        if (stateObjects.editorCloudAutoSave != nullptr)
            stateObjects.editorCloudAutoSave->pause(code);
    };
}

AudioEditorScreenState2::ProcessWide& AudioEditorScreenState2::processWide()
{
    static ProcessWide shared;
    return shared;
}

async::CancellationSource& AudioEditorScreenState2::exportCancelSignal()
{
    auto& signal = processWide().cancelSignal;
    if (signal == nullptr)
        signal = std::make_shared<async::CancellationSource>();
    return *signal;
}

void AudioEditorScreenState2::renewExportCancelSignal()
{
    processWide().cancelSignal = std::make_shared<async::CancellationSource>();
}

EditorExit::PendingBackgroundLeave AudioEditorScreenState2::pendingBackgroundLeave()
{
    auto& wide = processWide();
    return { wide.pendingBackgroundLeave, wide.pendingBackgroundLeaveRetry, wide.pendingBackgroundLeaveSerial };
}

void AudioEditorScreenState2::projectFolderRenamed(const std::filesystem::path& renamed, const std::filesystem::path& old)
{
    remapProjectAudioPaths(renamed, old);
    // The recent list names the opening by its folder: the new one is recorded.
    if (stateFields.startup.projectOpenTracked && ! opening.initialAction.has_value())
        async::runDetached(recordRecentProjectOpen(true));
}

std::chrono::milliseconds AudioEditorScreenState2::transportStopwatchElapsed() const
{
    return async::Scheduler::current().now() - transportStopwatchStart;
}

AudioEditorScreenState2::~AudioEditorScreenState2()
{
    // Workers still saving refuse from here on instead of reaching into the editor.
    writeGate->close();
    lifetime.cancel();
    // An editor destroyed without dispose must not stay a listener of the session.
    stopListeningToSignIn();
    keepAccessPolicyForRunningCopy();
    if (viewerRenderDirFuture.has_value())
        viewerRenderDirFuture->onComplete([](const async::Outcome<std::filesystem::path>& made) {
            if (! made.succeeded())
                return;
            async::Scheduler::current().runInBackground("remove viewer renders", [folder = made.value()] {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            });
        });
}

const std::filesystem::path& AudioEditorScreenState2::projectDir() const
{
    if (openProject.projectFolder.empty())
        throw EditorStateError("the project folder is not set yet");
    return openProject.projectFolder;
}

async::Task<std::filesystem::path> AudioEditorScreenState2::viewerRenderFolder()
{
    if (! viewerRenderDirFuture.has_value())
        viewerRenderDirFuture = async::runOnWorker("viewer render folder", [] { return createViewerRenderFolder(); });
    return *viewerRenderDirFuture;
}

Json AudioEditorScreenState2::buildProjectJsonSnapshot()
{
    if (canMutateProject())
        migrateAutomationClipsToLanePoints(openProject);
    auto context = buildContext;
    context.nowMs = services.nowMicros() / 1000;
    context.yieldToEventLoop = services.yieldToEventLoop;
    return tramelo::buildProjectJsonSnapshot(openProject, context);
}

void AudioEditorScreenState2::preserveRejectedProjectTrack(const Json& entry, std::int64_t position,
                                                           JuceMutationResult reason)
{
    tramelo::preserveRejectedProjectTrack(openProject, entry, position, reason);
}

bool AudioEditorScreenState2::anyRowHasPendingAutomationTarget() const
{
    if (! services.hasPendingAutomationTargetRemap)
        return false;
    for (std::size_t row = 0; row < openProject.rows.size(); ++row)
        if (services.hasPendingAutomationTargetRemap(row))
            return true;
    return false;
}

async::Task<> AudioEditorScreenState2::stabilizeAutomationTargetsAfterProjectLoad()
{
    return stabilizeAutomationTargets(lifetime.token());
}

async::Task<> AudioEditorScreenState2::stabilizeAutomationTargets([[maybe_unused]] async::CancellationToken alive)
{
    for (int round = 0; round < automationTargetStabilizationRounds; ++round)
    {
        if (! anyRowHasPendingAutomationTarget())
            co_return;
        co_await async::delay(automationTargetStabilizationWait);
        if (services.refreshAutomationTargetsForAllRows)
        {
            auto refresh = services.refreshAutomationTargetsForAllRows(true);
            co_await refresh;
        }
    }
}

async::Task<> AudioEditorScreenState2::ensureLoadedAutomationDisplayRowsExist()
{
    return ensureAutomationDisplayRow(lifetime.token());
}

async::Task<> AudioEditorScreenState2::ensureAutomationDisplayRow([[maybe_unused]] async::CancellationToken alive)
{
    const auto& project = openProject;
    if (project.rows.empty() || project.rowStates.size() < project.rows.size())
        co_return;
    const auto& clipsByTarget = project.rowStates[project.rows.size() - 1].automationClips;
    const bool keptClips = std::any_of(clipsByTarget.begin(), clipsByTarget.end(),
                                       [](const auto& entry) { return ! entry.second.empty(); });
    if (keptClips)
    {
        auto adding = addRowImpl();
        co_await adding;
    }
}

} // namespace tramelo
