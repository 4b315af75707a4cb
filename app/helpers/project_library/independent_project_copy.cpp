/*
 * Turns one project folder into a separate project, with blocking disk work handed to workers and
 * control returning to the coroutine between steps. The entry point waits for the source's
 * background save, takes the source's section, and hands over to a coroutine that fingerprints the
 * source, duplicates the folder, rewrites the duplicate's document and checks the source again.
 * The fingerprint taken before duplication ties the steps together: the copy stands only if the
 * source still hashes the same once preparation is done. A failure after duplication deletes the
 * new folder before the error reaches the caller.
 */
#include "app/helpers/project_library/independent_project_copy.h"

#include "app/core/atomic_file.h"
#include "app/core/file_system.h"
#include "app/core/sha.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_services.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_manager.h"
#include "embedding/async/run_on_worker.h"

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
constexpr const char* needsCompatibleAudio = project_library_texts::needsCompatibleAudioForCopy;
constexpr const char* sourceChanged = project_library_texts::sourceChangedDuringCopy;
constexpr const char* copyIdentityKeys[] = { "projectId", "name", "createdAt", "lastOpenedAt" };

// Overwrites all four keys, writing null where `from` lacks one, so a stale value in `target`
// never survives. A `target` with a lastOpenedAt and a `from` without it ends with null.
void copyIdentity(Json& target, const Json& from)
{
    for (const auto* key : copyIdentityKeys)
        target[key] = from.contains(key) ? from[key] : Json(nullptr);
}

// Applied to the main document and to the compatibility projection alike, so neither keeps a key
// the other has lost.
void stripCopyOnlyKeys(Json& document)
{
    ProjectManager::stripFamilyMetadata(document);
    for (const auto* key : { "bundledDemoAssetPath", "project_id", "undoHistory" })
        document.erase(key);
}

struct SourceState
{
    // Hash of the source document before duplication; compared again after the copy is prepared.
    std::string fingerprint;
    bool compatibilityCurrent = false;
};

// The source as it opens with compatible audio, its rendered audio promoted
// into the copy and every track pointing at a file of the copy's own.
Json editableFromCompatibilityAudio(const fs::path& source, const fs::path& copy)
{
    auto& services = ProjectLibraryServices::current();
    // A missing hook, an empty result and a result that is not an object all end in the same
    // error, before any audio is promoted.
    auto resolved = services.resolveCompatibilityForOpen ? services.resolveCompatibilityForOpen(source) : std::nullopt;
    if (! resolved.has_value() || ! resolved->is_object())
        throw ProjectStateError(needsCompatibleAudio);
    auto state = std::move(*resolved);
    const auto fileNameOf = [](const Json& track) {
        const auto found = track.find("fileName");
        return found != track.end() && found->is_string() ? found->get<std::string>() : std::string();
    };

    std::vector<std::optional<fs::path>> sourceFiles;
    std::vector<fs::path> toPromote;
    const bool hasTracks = state.contains("tracks") && state["tracks"].is_array();
    if (hasTracks)
    {
        for (const auto& track : state["tracks"])
        {
            std::optional<fs::path> file;
            if (track.is_object() && ! fileNameOf(track).empty() && services.resolveCompatibilityAudioFile)
                file = services.resolveCompatibilityAudioFile(source, fileNameOf(track));
            if (file.has_value())
                toPromote.push_back(*file);
            // Pushed even when empty, so that sourceFiles[i] keeps belonging to tracks[i] in the
            // second loop; toPromote holds only the files found.
            sourceFiles.push_back(file);
        }
    }
    // Maps a source file's normalized path to its file in the copy. Two tracks sharing one source
    // file find the same entry, so both end up with the same new name.
    const auto promoted = services.promoteAudioForEditedCopy && ! toPromote.empty() ? services.promoteAudioForEditedCopy(copy, toPromote)
                                                                                     : std::map<std::string, fs::path>();
    if (hasTracks)
    {
        auto& tracks = state["tracks"];
        for (std::size_t i = 0; i < tracks.size(); ++i)
        {
            auto& track = tracks[i];
            if (! track.is_object())
                continue;
            if (sourceFiles[i].has_value())
                if (const auto found = promoted.find(sourceFiles[i]->lexically_normal().string()); found != promoted.end())
                    track["fileName"] = found->second.filename().string();
            // Covers every named track, promoted or not: a name left unchanged must also exist in
            // the copy's audio folder. Only the last path segment is looked up, so "takes/a.wav"
            // is checked as "a.wav". Tracks without a name pass.
            const auto name = fileNameOf(track);
            if (! name.empty() && ! FileSystem::current().isRegularFile(ProjectManager::audioDir(copy) / fs::path(name).filename()))
                throw ProjectStateError(project_library_texts::copyAssetMissing);
        }
    }
    state.erase("compatibility");
    return state;
}

// Steps 6 to 12 on a worker: the document to write and the copy's folders.
Json prepareCopy(const fs::path& source, const fs::path& copy, const SourceState& sourceState, bool usesCompatibilityAudio,
                 const IndependentCopyOptions& options)
{
    auto& fileSystem = FileSystem::current();
    const auto copyDocument = ProjectManager::readProjectJsonNow(copy);
    auto chosen = usesCompatibilityAudio ? editableFromCompatibilityAudio(source, copy) : copyDocument;
    // With compatibility audio the chosen document comes from the source, so the duplicate's own
    // identity has to replace the one it carries.
    copyIdentity(chosen, copyDocument);
    // Stripping comes before the options are applied, so a requested workspace or organization is
    // set on a document already cleared of the source's binding. An empty string counts as not
    // requested.
    ProjectManager::stripCloudSyncMetadata(chosen);
    if (options.cloudWorkspaceId.has_value() && ! options.cloudWorkspaceId->empty())
        chosen["cloudWorkspaceId"] = *options.cloudWorkspaceId;
    if (options.cloudOrganizationId.has_value() && ! options.cloudOrganizationId->empty())
        chosen["cloudOrganizationId"] = *options.cloudOrganizationId;
    stripCopyOnlyKeys(chosen);

    // The copy starts without recovery snapshots, undo history or versions.
    for (const auto* hidden : { ".tramelo_recovery", ".tramelo_undo", ".tramelo_versions" })
        if (fileSystem.exists(copy / hidden))
            fileSystem.removeRecursive(copy / hidden);

    const auto compatibility = copy / "compatibility";
    const auto projection = compatibility / "project.json";
    // Only an editable copy of a source with current compatibility data keeps the folder. If that
    // data is stale, both the folder and the "compatibility" key go. If compatibility audio was
    // used, the folder goes here and the key was already erased while building the document.
    if (! usesCompatibilityAudio && sourceState.compatibilityCurrent)
    {
        std::optional<std::string> text;
        try
        {
            text = fileSystem.readRegularFile(projection);
        }
        catch (const NotARegularFileError&)
        {
            // Nothing to rebase: never read, as a FIFO would block the copy for ever.
        }
        if (text.has_value())
        {
            auto projected = decodeJsonText(*text);
            if (! projected.is_object())
                throw ProjectFormatError("Invalid compatibility projection");
            ProjectManager::stripCloudSyncMetadata(projected);
            stripCopyOnlyKeys(projected);
            // Taken from the finished `chosen`, so the projection and the main document agree on
            // identity before the rebase reads the copy.
            copyIdentity(projected, chosen);
            writeFileAtomically(projection, encodeJsonText(projected));
            ProjectLibraryServices::current().rebaseCompatibilityProjection(copy, chosen, true);
        }
    }
    else
    {
        if (fileSystem.exists(compatibility))
            fileSystem.removeRecursive(compatibility);
        if (! sourceState.compatibilityCurrent)
            chosen.erase("compatibility");
    }
    return chosen;
}

// Runs with the source's section held. Everything but the policy is taken by value, since the
// coroutine still uses it after suspending.
async::Task<fs::path> copyInSection(DawProjectAccessPolicy& policy,
                                    std::shared_ptr<const ProjectCommentsPortableSnapshot> snapshot,
                                    fs::path source,
                                    bool usesCompatibilityAudio,
                                    IndependentCopyOptions options)
{
    // Waiting for the section can take time, so the session is checked anew here, and again after
    // later suspensions.
    policy.requireCurrentSession();
    auto readSource = [source] {
        SourceState state;
        state.fingerprint = independentCopySourceFingerprint(ProjectManager::readProjectJsonNow(source));
        state.compatibilityCurrent = ProjectLibraryServices::current().compatibilityIsCurrent(source);
        return state;
    };
    auto reading = async::runOnWorker("independent-copy-read", std::move(readSource));
    const auto sourceState = co_await reading;
    // Checked before duplicating, so this failure leaves no folder to clean up.
    if (usesCompatibilityAudio && ! sourceState.compatibilityCurrent)
        throw ProjectStateError(needsCompatibleAudio);
    // Rendered audio keeps no clip positions, so clip-anchored comments lose theirs.
    if (usesCompatibilityAudio && snapshot != nullptr)
        if (auto relocated = snapshot->withClipLocationsUnavailable(); relocated != nullptr)
            snapshot = std::move(relocated);

    auto duplicating = ProjectManager::duplicateProjectHoldingSource(source, snapshot.get(), options.destinationRoot);
    const auto copy = co_await duplicating;

    // co_await is not allowed inside a catch handler, so the exception is stored and the awaited
    // cleanup happens after the block.
    std::exception_ptr failure;
    try
    {
        policy.requireCurrentSession();
        auto prepare = [copy, sourceState, usesCompatibilityAudio, options, source] {
            auto chosen = prepareCopy(source, copy, sourceState, usesCompatibilityAudio, options);
            // Compared after prepareCopy has finished reading the source, so an edit made at any
            // point since the first read discards the copy.
            if (independentCopySourceFingerprint(ProjectManager::readProjectJsonNow(source)) != sourceState.fingerprint)
                throw ProjectStateError(sourceChanged);
            return chosen;
        };
        auto preparing = async::runOnWorker("independent-copy-prepare", std::move(prepare));
        auto chosen = co_await preparing;

        policy.requireCurrentSession();
        auto writing = ProjectManager::writeProjectJson(copy, std::move(chosen), [published = policy.published()] { published->requireCurrentSession(); });
        co_await writing;

        // Done last, after the document is written: comments whose source has changed binding or
        // folder make the whole copy fail.
        if (snapshot != nullptr)
        {
            auto validate = [snapshot, source] {
                snapshot->validateProject(ProjectManager::readProjectJsonNow(source));
                snapshot->validateFor(source);
            };
            auto validating = async::runOnWorker("independent-copy-validate", std::move(validate));
            co_await validating;
        }
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        // No half-made copy stays in the library.
        auto remove = [copy] { removeRecursivelyQuietly(copy); };
        // Awaited while the section is still held; the original error is rethrown only after the
        // removal and the library notification.
        auto removing = async::runOnWorker("independent-copy-cleanup", std::move(remove));
        co_await removing;
        ProjectManager::notifyProjectLibraryChanged();
        std::rethrow_exception(failure);
    }
    ProjectManager::notifyProjectLibraryChanged();
    co_return copy;
}

} // namespace

// Keys are sorted before hashing, so two documents that differ only in key order give the same
// fingerprint.
std::string independentCopySourceFingerprint(const Json& document)
{
    return sha256Hex(encodeJsonText(jsonWithSortedKeys(document)));
}

async::Task<fs::path> saveIndependentDawProjectCopy(DawProjectAccessPolicy& policy,
                                                    std::shared_ptr<const ProjectCommentsPortableSnapshot> commentsSnapshot,
                                                    fs::path source,
                                                    bool usesCompatibilityAudio,
                                                    IndependentCopyOptions options)
{
    // The source's background save (an editor's exit save) takes the source's
    // section to write: waited for inside the section, it would never end.
    for (;;)
    {
        auto saved = ProjectFileOperations::waitForBackgroundSave(source);
        co_await saved;
        // An empty result means "try again": it leaves the section so that the newly registered
        // save can take it, and the loop goes back to waiting.
        auto action = [&policy, commentsSnapshot, source, usesCompatibilityAudio, options]() -> async::Task<std::optional<fs::path>> {
            // One registered since the wait goes first, so the copy has what it writes.
            if (ProjectFileOperations::hasBackgroundSave(source))
                co_return std::nullopt;
            auto copying = copyInSection(policy, commentsSnapshot, source, usesCompatibilityAudio, options);
            co_return co_await copying;
        };
        auto attempt = ProjectFileOperations::exclusive(source, std::move(action));
        if (auto copy = co_await attempt; copy.has_value())
            co_return std::move(*copy);
    }
}

} // namespace tramelo
