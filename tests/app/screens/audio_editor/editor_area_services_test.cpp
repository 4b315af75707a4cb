#include "app/helpers/audio_project_persistence.h"
#include "app/screens/audio_editor/editor_write_gate.h"
#include "tests/app/screens/audio_editor/audio_editor_screen_state2_test_access.h"
#include "tests/app/screens/audio_editor/editor_service_doubles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tramelo
{
namespace
{

// Pairs a service's name with the action that empties it. The name serves twice: as the trace
// shown on a failure, and as the text looked for in the exception.
template <typename Services>
struct Removal
{
    const char* missing;
    std::function<void(Services&)> remove;
};

// Takes the searched name and the emptied member from the same word, so the two cannot drift
// apart. The lambda is generic, which lets one macro serve every area's set, and a misspelled
// member fails to compile.
#define TRAMELO_WITHOUT(name) { #name, [](auto& services) { services.name = nullptr; } }

// Every area the editor is made of checks its services when it is made: one
// left out is a construction error naming it, never a call that silently
// does nothing later.
template <typename Area>
void expectEachServiceRequired(typename Area::Services complete,
                               const std::vector<Removal<typename Area::Services>>& removals)
{
    // One state serves every construction in the test. Each area is a temporary that is gone
    // before the next one is made.
    AudioEditorScreenState2 state(testing::editorServiceDoubles(), testing::unansweredDialogs());
    // The full set has to work first. Without this, a set that was already incomplete would throw
    // in every round for a reason unrelated to the removal. The set is passed here without being
    // moved from, because the loop still copies it.
    EXPECT_NO_THROW(AudioEditorScreenState2TestAccess::makeArea<Area>(state, complete));
    for (const auto& [missing, remove] : removals)
    {
        SCOPED_TRACE(missing);
        // A fresh copy each round means exactly one service is missing at a time, and removals do
        // not add up.
        auto services = complete;
        remove(services);
        try
        {
            AudioEditorScreenState2TestAccess::makeArea<Area>(state, std::move(services));
            // Records the failure and lets the loop go on, so one run lists every service that is
            // not checked.
            ADD_FAILURE() << "made without " << missing;
        }
        catch (const std::invalid_argument& error)
        {
            // The type of the exception is not enough, since any other missing service would throw
            // the same one. The message has to contain the removed name. An exception of another
            // type is not caught here and ends the whole test as a failure.
            EXPECT_NE(std::string(error.what()).find(missing), std::string::npos) << error.what();
        }
    }
}

const auto view = [] {};
const auto shown = [] { return true; };
const auto clock = [] { return std::int64_t { 0 }; };
const auto folder = [] { return std::filesystem::path("project"); };

// The set and the list below have to be kept in step by hand. A newly required service missing
// from the set makes the first construction throw, which is noticed at once. One missing only from
// the list is never removed, and nothing reports that.
TEST(EditorAreaServices, RowsNeedTheirServices)
{
    EditorRows::Services services;
    services.refreshAudioEditorView = view;
    services.nowMicros = clock;
    services.canMutateProject = shown;
    services.updateOverallDurationIfNeeded = [](const std::vector<EditorClip>&, const std::vector<EditorClip>&, bool, bool) {};
    services.rowAllowsClipKind = [](std::int64_t, ClipKind) { return true; };
    // Services that return a task get one that is already finished, so nothing is left waiting
    // when the area is destroyed.
    services.readdDeletedRowClip = [](AudioTrack) { return async::Task<>::completed(); };
    services.restoreSavedRowEffects = [](RowEffectsSnapshot) { return async::Task<>::completed(); };
    services.restoreLeadRowOwnEffects = [](RowEffectsSnapshot) { return async::Task<>::completed(); };
    // The capture services have to hand back a value, and an empty snapshot is enough because no
    // test here captures anything.
    services.captureRowEffects = [](std::int64_t) { return async::Task<RowEffectsSnapshot>::completed({}); };
    services.captureLeadRowOwnEffects = [](std::int64_t) { return async::Task<RowEffectsSnapshot>::completed({}); };
    services.clipLoopPreviewRunning = [] { return false; };
    services.isSharedEditor = shown;
    services.usingCompatibilityAudio = shown;
    services.endLiveGestures = view;
    services.chainWorkSettled = [] { return async::Task<>::completed(); };
    services.effectUnavailable = [](const EffectSnapshot&) { return false; };
    expectEachServiceRequired<EditorRows>(services, { TRAMELO_WITHOUT(refreshAudioEditorView), TRAMELO_WITHOUT(nowMicros),
                                                      TRAMELO_WITHOUT(canMutateProject),
                                                      TRAMELO_WITHOUT(updateOverallDurationIfNeeded),
                                                      TRAMELO_WITHOUT(rowAllowsClipKind),
                                                      TRAMELO_WITHOUT(readdDeletedRowClip),
                                                      TRAMELO_WITHOUT(restoreSavedRowEffects),
                                                      TRAMELO_WITHOUT(restoreLeadRowOwnEffects),
                                                      TRAMELO_WITHOUT(captureRowEffects),
                                                      TRAMELO_WITHOUT(captureLeadRowOwnEffects),
                                                      TRAMELO_WITHOUT(clipLoopPreviewRunning),
                                                      TRAMELO_WITHOUT(isSharedEditor),
                                                      TRAMELO_WITHOUT(usingCompatibilityAudio),
                                                      TRAMELO_WITHOUT(endLiveGestures),
                                                      TRAMELO_WITHOUT(chainWorkSettled),
                                                      TRAMELO_WITHOUT(effectUnavailable) });
}

TEST(EditorAreaServices, ClipsNeedTheirServices)
{
    const auto noTask = [] { return async::Task<>::completed(); };
    // This first part is filled by position, so the values must follow the order in which the
    // members are declared. The compiler would not notice two neighbours of the same type changing
    // places, such as the second and third.
    EditorClips::Services services { view, shown, shown, clock, folder, [](ProjectLoadIssue) {}, [](bool) {}, noTask,
                                     [](std::string) { return async::Task<bool>::completed(true); },
                                     SampleDurationCache::toolProbe(), [](std::function<void()>) {}, view,
                                     [](EditorClip) { return async::Task<std::optional<double>>::completed(std::nullopt); } };
    // The import and loop preview services sit in nested groups and are set by name, after the
    // part filled by position.
    services.audioImport.captureException = [](std::exception_ptr) {};
    // The player and the picker are shared pointers and not functions. Assigning null empties them
    // in the same way, so they fit the same kind of removal.
    services.audioImport.previewPlayer = std::make_shared<testing::ScriptedPreviewPlayer>();
    services.audioImport.filePicker = std::make_shared<testing::ScriptedFilePicker>();
    services.audioImport.onboardingActive = shown;
    services.audioImport.revealTimelineRow = [](std::int64_t) {};
    services.loopPreview.syncTransportClock = [](std::chrono::microseconds, bool) {};
    services.loopPreview.startTransportTicker = view;
    services.loopPreview.stopTransportTicker = view;
    services.loopPreview.syncMeterPollingForVisibility = view;
    services.loopPreview.stopMeterPollingWithDecay = view;
    services.loopPreview.rejectStartWhileRendering = [] { return false; };
    // Runs the render it is given and passes its task on, which is the least a wrapper of this
    // shape can do.
    services.renderProjectMix = [](std::function<async::Task<std::string>()> render) { return render(); };
    // The nested members are written out because the macro would turn the whole path into the
    // searched text, "audioImport.filePicker" for one. These entries look for the bare member
    // name.
    expectEachServiceRequired<EditorClips>(
        services, { TRAMELO_WITHOUT(refreshAudioEditorView), TRAMELO_WITHOUT(isShown), TRAMELO_WITHOUT(canMutateProject),
                    TRAMELO_WITHOUT(nowMicros), TRAMELO_WITHOUT(projectDir), TRAMELO_WITHOUT(addLoadIssue),
                    TRAMELO_WITHOUT(setAudioImportBusy), TRAMELO_WITHOUT(pausePlayback),
                    TRAMELO_WITHOUT(ensurePlaybackRouteReady), TRAMELO_WITHOUT(probeSampleDuration),
                    TRAMELO_WITHOUT(setStateAndRefreshProjectSettings), TRAMELO_WITHOUT(scheduleProjectAutosave),
                    TRAMELO_WITHOUT(detectClipTempoBpm),
                    { "captureException", [](auto& s) { s.audioImport.captureException = nullptr; } },
                    { "previewPlayer", [](auto& s) { s.audioImport.previewPlayer = nullptr; } },
                    { "filePicker", [](auto& s) { s.audioImport.filePicker = nullptr; } },
                    { "onboardingActive", [](auto& s) { s.audioImport.onboardingActive = nullptr; } },
                    { "revealTimelineRow", [](auto& s) { s.audioImport.revealTimelineRow = nullptr; } },
                    { "syncTransportClock", [](auto& s) { s.loopPreview.syncTransportClock = nullptr; } },
                    { "startTransportTicker", [](auto& s) { s.loopPreview.startTransportTicker = nullptr; } },
                    { "stopTransportTicker", [](auto& s) { s.loopPreview.stopTransportTicker = nullptr; } },
                    { "syncMeterPollingForVisibility", [](auto& s) { s.loopPreview.syncMeterPollingForVisibility = nullptr; } },
                    { "stopMeterPollingWithDecay", [](auto& s) { s.loopPreview.stopMeterPollingWithDecay = nullptr; } },
                    { "rejectStartWhileRendering", [](auto& s) { s.loopPreview.rejectStartWhileRendering = nullptr; } },
                    TRAMELO_WITHOUT(renderProjectMix) });
}

// Several of these services hand out something the load asks for later, such as the place for
// notices or the function that closes a dialog. Only the service itself has to be present, and
// what it returns may be null.
TEST(EditorAreaServices, TheLoadNeedsItsServices)
{
    EditorLoad::Services services;
    services.refreshAudioEditorView = view;
    services.isShown = shown;
    services.canMutateProject = shown;
    services.nowMicros = clock;
    services.projectDir = folder;
    // It must return a reference and there is no object to give, so it throws. This also proves
    // that building the load does not call it: the exception would break the first construction. A
    // logic_error is not an invalid_argument either, so it could not pass for a missing service.
    services.persistence = []() -> AudioProjectPersistence& { throw std::logic_error("not read while made"); };
    services.clearAutosaveDirty = view;
    services.usingCompatibilityAudio = shown;
    services.noticeHost = []() -> EditorNoticeHost* { return nullptr; };
    services.showDialog = [](std::unique_ptr<juce::Component>) { return std::function<void()>([] {}); };
    services.hideMasterRack = view;
    services.refreshProjectSettingsView = view;
    services.ensurePlaybackRouteReady = [](std::string) { return async::Task<bool>::completed(true); };
    services.keepNewerDocumentUnwritten = view;
    services.retryDesktopPluginRestore = [] { return async::Task<>::completed(); };
    expectEachServiceRequired<EditorLoad>(
        services, { TRAMELO_WITHOUT(refreshAudioEditorView), TRAMELO_WITHOUT(isShown), TRAMELO_WITHOUT(canMutateProject),
                    TRAMELO_WITHOUT(nowMicros), TRAMELO_WITHOUT(projectDir), TRAMELO_WITHOUT(persistence),
                    TRAMELO_WITHOUT(clearAutosaveDirty), TRAMELO_WITHOUT(usingCompatibilityAudio),
                    TRAMELO_WITHOUT(noticeHost), TRAMELO_WITHOUT(showDialog), TRAMELO_WITHOUT(hideMasterRack),
                    TRAMELO_WITHOUT(refreshProjectSettingsView), TRAMELO_WITHOUT(ensurePlaybackRouteReady),
                    TRAMELO_WITHOUT(keepNewerDocumentUnwritten), TRAMELO_WITHOUT(retryDesktopPluginRestore) });
}

// The gate takes its two checks as constructor arguments, so each is replaced by null in turn and
// the complete pair is built last. Only the type of the exception is checked here, not its text.
TEST(EditorAreaServices, TheWriteGateNeedsBothItsChecks)
{
    const auto check = [] {};
    EXPECT_THROW(EditorWriteGate(nullptr, check), std::invalid_argument);
    EXPECT_THROW(EditorWriteGate(check, nullptr), std::invalid_argument);
    EXPECT_NO_THROW(EditorWriteGate(check, check));
}

TEST(EditorAreaServices, TheStartUpNeedsItsServices)
{
    // One finished task stands in for every step of the start-up that returns a task without a
    // value.
    const auto done = [] { return async::Task<>::completed(); };
    EditorStartup::Services services;
    services.refreshAudioEditorView = view;
    services.isShown = shown;
    services.canMutateProject = shown;
    services.nowMicros = clock;
    services.projectDir = folder;
    services.popEditorRoute = view;
    services.isSharedEditorSession = shown;
    // No sign-in service is available here, yet the area is built. A service that returns null is
    // not the same as a service that is missing.
    services.signInService = []() -> AuthService* { return nullptr; };
    services.clearAutosaveDirty = view;
    services.cancelCloudAutoSaveTimer = view;
    services.scheduleEditorAutoSave = view;
    services.saveViewerCopy = done;
    services.handleEngineEvent = [](const EngineEvent&) {};
    services.shutdownEngine = done;
    services.loadDesktopEditorPrefs = done;
    services.refreshMicrophonePermissionState = done;
    services.maybePromptMicrophonePermissionOnDawEntry = done;
    services.flushPendingDesktopDrops = done;
    expectEachServiceRequired<EditorStartup>(
        services, { TRAMELO_WITHOUT(refreshAudioEditorView), TRAMELO_WITHOUT(isShown), TRAMELO_WITHOUT(canMutateProject),
                    TRAMELO_WITHOUT(nowMicros), TRAMELO_WITHOUT(projectDir), TRAMELO_WITHOUT(popEditorRoute),
                    TRAMELO_WITHOUT(isSharedEditorSession), TRAMELO_WITHOUT(signInService),
                    TRAMELO_WITHOUT(clearAutosaveDirty), TRAMELO_WITHOUT(cancelCloudAutoSaveTimer),
                    TRAMELO_WITHOUT(scheduleEditorAutoSave), TRAMELO_WITHOUT(saveViewerCopy),
                    TRAMELO_WITHOUT(handleEngineEvent), TRAMELO_WITHOUT(shutdownEngine),
                    TRAMELO_WITHOUT(loadDesktopEditorPrefs), TRAMELO_WITHOUT(refreshMicrophonePermissionState),
                    TRAMELO_WITHOUT(maybePromptMicrophonePermissionOnDawEntry), TRAMELO_WITHOUT(flushPendingDesktopDrops) });
}

TEST(EditorAreaServices, DesktopDropsNeedTheirServices)
{
    EditorDesktopDrops::Services services;
    services.isShown = shown;
    services.canMutateProject = shown;
    services.refreshAudioEditorView = view;
    // The controller may be absent when the drops are made, so a null result is accepted. Only
    // leaving out the function that looks it up is an error.
    services.timelineController = []() -> AudioCanvasTimelineController* { return nullptr; };
    expectEachServiceRequired<EditorDesktopDrops>(services, { TRAMELO_WITHOUT(isShown), TRAMELO_WITHOUT(canMutateProject),
                                                              TRAMELO_WITHOUT(refreshAudioEditorView),
                                                              TRAMELO_WITHOUT(timelineController) });
}

// The exit takes the longest list in these tests, because leaving touches saving, playback, plugin
// windows, sharing and the route. Each entry in the set has its counterpart in the list below.
TEST(EditorAreaServices, TheExitNeedsItsServices)
{
    const auto done = [] { return async::Task<>::completed(); };
    EditorExit::Services services;
    services.backgroundRoute = []() -> EditorBackgroundLeave* { return nullptr; };
    // The service is present but returns an empty function. The constructor's check concerns the
    // outer function only, so this has to count as complete.
    services.messengerAfterExit = [] { return std::function<EditorNoticeHost*()> {}; };
    services.isShown = shown;
    services.canMutateProject = shown;
    services.usingCompatibilityAudio = shown;
    services.refreshAudioEditorView = view;
    services.popEditorRoute = view;
    services.projectDir = folder;
    // Returns an empty function too, in the same way as the messenger above. It is a gate that
    // could not be called, which is enough for building the exit.
    services.workerWriteGate = [] { return std::function<void()> {}; };
    services.sessionCompletion = done;
    services.signInService = []() -> AuthService* { return nullptr; };
    services.hasAccessContext = shown;
    services.isSharedEditorSession = shown;
    // An empty optional stands for having no revision. The type is written out so that the lambda
    // returns the optional itself.
    services.sharedAccessRevision = [] { return std::optional<std::int64_t>(); };
    services.projectFolderRenamed = [](const std::filesystem::path&, const std::filesystem::path&) {};
    services.shutdownEngine = done;
    services.pausePlayback = done;
    services.quiesceEditorAutoPreparation = view;
    services.scheduleEditorAutoSave = view;
    services.cancelCloudSaveTimer = view;
    services.captureException = [](std::exception_ptr) {};
    services.endLiveGestures = view;
    services.effectEditsSettled = done;
    services.closePluginWindows = done;
    services.reportPanelClosed = [](const std::string&) {};
    // The task carries an optional that is empty, meaning there is no draft to recover.
    services.pendingDraftRecovery = [] { return async::Task<std::optional<std::string>>::completed(std::nullopt); };
    services.retrySharedDraftRecovery = done;
    expectEachServiceRequired<EditorExit>(
        services, { TRAMELO_WITHOUT(backgroundRoute), TRAMELO_WITHOUT(messengerAfterExit), TRAMELO_WITHOUT(isShown),
                    TRAMELO_WITHOUT(canMutateProject), TRAMELO_WITHOUT(usingCompatibilityAudio),
                    TRAMELO_WITHOUT(refreshAudioEditorView), TRAMELO_WITHOUT(popEditorRoute), TRAMELO_WITHOUT(projectDir),
                    TRAMELO_WITHOUT(workerWriteGate), TRAMELO_WITHOUT(sessionCompletion), TRAMELO_WITHOUT(signInService),
                    TRAMELO_WITHOUT(hasAccessContext), TRAMELO_WITHOUT(isSharedEditorSession),
                    TRAMELO_WITHOUT(sharedAccessRevision), TRAMELO_WITHOUT(projectFolderRenamed), TRAMELO_WITHOUT(shutdownEngine),
                    TRAMELO_WITHOUT(pausePlayback), TRAMELO_WITHOUT(quiesceEditorAutoPreparation), TRAMELO_WITHOUT(scheduleEditorAutoSave),
                    TRAMELO_WITHOUT(cancelCloudSaveTimer), TRAMELO_WITHOUT(captureException),
                    TRAMELO_WITHOUT(endLiveGestures), TRAMELO_WITHOUT(effectEditsSettled), TRAMELO_WITHOUT(closePluginWindows),
                    TRAMELO_WITHOUT(reportPanelClosed), TRAMELO_WITHOUT(pendingDraftRecovery),
                    TRAMELO_WITHOUT(retrySharedDraftRecovery) });
}

TEST(EditorAreaServices, TheMixCaptureNeedsItsServices)
{
    EditorCaptureMix::Services services;
    services.canMutateProject = shown;
    services.captureDeckBusy = shown;
    services.refresh = [](std::function<void()>) {};
    services.projectDir = folder;
    services.nowMicros = clock;
    services.scheduleProjectAutosave = view;
    expectEachServiceRequired<EditorCaptureMix>(
        services, { TRAMELO_WITHOUT(canMutateProject), TRAMELO_WITHOUT(captureDeckBusy), TRAMELO_WITHOUT(refresh),
                    TRAMELO_WITHOUT(projectDir), TRAMELO_WITHOUT(nowMicros), TRAMELO_WITHOUT(scheduleProjectAutosave) });
}

#undef TRAMELO_WITHOUT

} // namespace
} // namespace tramelo
