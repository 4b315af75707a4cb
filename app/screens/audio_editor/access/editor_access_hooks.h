#pragma once

// What the editor's reaction to lost access, its private recovery and its
// viewer copies ask of services that live elsewhere: the shared-project
// cache, the cloud autosave, the recording and MIDI sides, producer capture,
// the chat and the plug-in catalogue.
// Unset hooks are inert, so a local project never reaches the cloud side.

#include "app/helpers/project_comments_portability.h"
#include "app/helpers/project_json_text.h"
#include "app/models/effect_snapshot.h"
#include "app/models/audio_track.h"
#include "app/screens/audio_editor/editor_cloud_autosave.h"
#include "embedding/async/task.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

// A private draft of a shared copy kept on this device.
struct SharedCloudDraft
{
    std::filesystem::path folder;
    Json document = Json::object();
};

// Where a new project goes: the personal location has empty ids.
struct NewProjectLocation
{
    std::string workspaceId;
    std::string organizationId;
};

struct EditorAccessHooks
{
    // ---- The writers that lost access stops (each without waiting)
    std::function<void(const std::string& code)> pauseCloudAutoSave {};
    std::function<void()> cancelCloudSaveTimer {};
    // Cancels the timer that commits a pending tempo change to the undo
    // history and drops that change.
    std::function<void()> dropPendingTempoCommit {};
    // Invalidates the MIDI recording generation, stops polling MIDI device
    // connections and cancels the MIDI recording timers.
    std::function<void()> stopMidiRecordingWatch {};
    std::function<async::Task<>(bool enabled)> setProducerDataCollectionEnabled {};
    std::function<void()> stopActiveChatFlow {};

    // ---- The shared-project cache on the library root
    // Finishes an interrupted acknowledgement of a publication of the shared
    // copy; changeCheck throws when the editor was bound to another record.
    std::function<async::Task<>(std::filesystem::path cacheFolder, std::string accountId,
                                std::function<void()> changeCheck)>
        recoverPublicationAcknowledgement {};
    // The folder's current record; null when there is none.
    std::function<async::Task<std::shared_ptr<SharedCloudCacheRecord>>(std::filesystem::path cacheFolder)> readCacheRecord {};
    // The document stored in a folder (the cache copy's project.json).
    std::function<async::Task<Json>(std::filesystem::path folder)> readFolderDocument {};
    // Keeps the document as the private draft of the record's shared copy.
    std::function<async::Task<>(std::shared_ptr<SharedCloudCacheRecord> record, Json state)> preserveDraft {};
    std::function<async::Task<std::optional<SharedCloudDraft>>(std::shared_ptr<SharedCloudCacheRecord> record)> latestDraft {};
    // Makes an independent project from a draft; answers its folder.
    std::function<async::Task<std::filesystem::path>(
        SharedCloudDraft draft, std::string accountId, std::function<void()> check,
        std::shared_ptr<const ProjectCommentsPortableSnapshot> comments, NewProjectLocation location)>
        recoverDraftCopy {};

    // ---- Viewer copies
    // Whether the owner's share entry is offered (unset: it is not).
    std::function<bool()> ownerShareEntryAvailable {};
    // Lets the user choose where new projects go; none when cancelled.
    std::function<async::Task<std::optional<NewProjectLocation>>()> chooseNewProjectLocation {};
    // The comments travelling with a copy of the folder (or the draft's
    // document); null when there are none to carry.
    std::function<async::Task<std::shared_ptr<const ProjectCommentsPortableSnapshot>>(
        std::filesystem::path folder, std::optional<Json> draftDocument, std::function<void()> check)>
        commentsSnapshot {};
    // The open project is one of the account's workspace projects whose
    // access the user manages, by the account's cached lists (unset: it is
    // not, so another account's identity in the folder still counts).
    std::function<bool()> isWorkspaceShareProject {};

    // ---- Engine state that the document builder cannot see
    // The engine hosts external plug-ins and supports hosted instruments.
    std::function<bool()> hostedInstrumentStatePersistenceSupported {};
    // The clip's instrument is an external plug-in that is available now.
    std::function<bool(const AudioTrack& clip)> usesAvailableExternalInstrument {};
    // The live effect chains as the engine holds them.
    std::function<async::Task<EffectChain>(std::int64_t rowIndex, std::int64_t rowId)> captureRowChain {};
    std::function<async::Task<EffectChain>()> captureMasterChain {};
    // A saved effect slot whose plug-in cannot be loaded now.
    std::function<bool(const EffectSnapshot& effect)> effectUnavailable {};
};

} // namespace tramelo
