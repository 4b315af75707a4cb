/*
 * Detects a project folder that belongs to another account than the signed-in one, asks the user
 * about it, and saves a separate copy on request. The check compares the account keys in the
 * document with the user's id, and the copy step repeats it on a fresh read, so an outdated answer
 * cannot start a copy. The copying itself is left to saveIndependentDawProjectCopy, which calls
 * back into the snapshot class here to confirm that the source kept its folder, binding and
 * accounts.
 */
#include "app/helpers/project_library/project_account_mismatch.h"

#include "app/core/text_units.h"
#include "app/helpers/cloud/cloud_download_operation.h"
#include "app/helpers/daw_project_access.h"
#include "app/helpers/project_file_operations.h"
#include "app/helpers/project_library/independent_project_copy.h"
#include "app/helpers/project_library_errors.h"
#include "app/helpers/project_library_texts.h"
#include "app/helpers/project_manager.h"
#include "app/helpers/shared_cloud_cache_paths.h"
#include "app/l10n/l10n.h"

namespace tramelo
{
namespace fs = std::filesystem;
namespace texts = project_library_texts;

namespace
{
// The first key with a non-null value wins, and a value that is not a string is compared by its
// JSON text. With projectId null and project_id 42 the result is "42". Missing, null and empty all
// read as an empty string.
std::string bindingTextOf(const Json& document, const char* key, const char* fallbackKey = nullptr)
{
    for (const auto* name : { key, fallbackKey })
    {
        if (name == nullptr)
            continue;
        const auto found = document.find(name);
        if (found != document.end() && ! found->is_null())
            return found->is_string() ? found->get<std::string>() : found->dump();
    }
    return {};
}

// The identity the comments of a document are anchored to.
Json commentsSourceBinding(const Json& document)
{
    return { { "projectId", bindingTextOf(document, "projectId", "project_id") },
             { "cloudAccountId", bindingTextOf(document, "cloudAccountId") },
             { "cloudProjectId", bindingTextOf(document, "cloudProjectId", "cloud_project_id") },
             { "cloudGroupId", bindingTextOf(document, "cloudGroupId") },
             { "cloudWorkspaceId", bindingTextOf(document, "cloudWorkspaceId", "cloud_workspace_id") },
             { "cloudOrganizationId", bindingTextOf(document, "cloudOrganizationId", "cloud_organization_id") } };
}

// Unlike bindingTextOf, keeps a missing or null account apart from an empty string, so a change
// from one to the other counts as a change.
std::optional<std::string> storedAccount(const Json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end() || found->is_null())
        return std::nullopt;
    return found->is_string() ? found->get<std::string>() : found->dump();
}
} // namespace

async::Task<std::optional<ProjectAccountMismatch>> projectAccountMismatch(std::string userId,
                                                                          std::filesystem::path projectDir,
                                                                          Json document,
                                                                          bool verifiedSharedAccess)
{
    using Result = std::optional<ProjectAccountMismatch>;
    // Without a user there is nothing to compare, and verified shared access or a managed shared
    // folder is expected to carry another owner's id.
    if (userId.empty() || verifiedSharedAccess || SharedCloudCachePaths::isManaged(projectDir))
        return async::Task<Result>::completed(std::nullopt);
    // Every key counts: one matching key does not hide another that differs.
    for (const auto* key : { "libraryAccountId", "cloudAccountId", "cloud_account_id" })
    {
        const auto found = document.find(key);
        // Trimming only decides whether a value is blank; the comparison below uses the text as
        // stored, so "u1 " does not match "u1".
        if (found == document.end() || ! found->is_string() || trimmed(found->get<std::string>()).empty())
            continue;
        if (found->get<std::string>() != userId)
            return async::Task<Result>::completed(ProjectAccountMismatch::project);
    }
    // Cloud publications keep no creation intents on this device yet, so none can
    // have been started by another account.
    return async::Task<Result>::completed(std::nullopt);
}

async::Task<bool> showProjectAccountMismatchDialog(const ConfirmDialogPresenter& showConfirmDialog,
                                                   const L10nContext& context,
                                                   ProjectAccountMismatch mismatch)
{
    // With no presenter the answer is false, the same as declining, so no copy is made without a
    // confirmation.
    if (! showConfirmDialog)
        return async::Task<bool>::completed(false);
    const bool project = mismatch == ProjectAccountMismatch::project;
    ConfirmDialogRequest request { L10n::translate(context, project ? texts::mismatchProjectTitle : texts::mismatchPublicationTitle),
                                   L10n::translate(context, project ? texts::mismatchProjectMessage : texts::mismatchPublicationMessage),
                                   texts::saveACopy, texts::cancel };
    return showConfirmDialog(request);
}

// Takes the binding and accounts from the document once, at construction; later validation
// compares fresh reads with these values.
MismatchCommentsSnapshot::MismatchCommentsSnapshot(fs::path sourceFolder, std::function<void()> checkOperation, const Json& sourceDocument)
    : folder(std::move(sourceFolder)),
      check(std::move(checkOperation)),
      sourceBinding(commentsSourceBinding(sourceDocument)),
      libraryAccount(storedAccount(sourceDocument, "libraryAccountId")),
      cloudAccount(storedAccount(sourceDocument, "cloud_account_id"))
{
}

void MismatchCommentsSnapshot::validateFor(const fs::path& candidate) const
{
    // The operation's check comes first, so an operation that is no longer valid stops here before
    // the folders are compared.
    if (check)
        check();
    // Compares the keys that file operations use for folders instead of the raw paths.
    if (ProjectFileOperations::keyFor(candidate) != ProjectFileOperations::keyFor(folder))
        throw ProjectStateError(texts::snapshotOfAnotherProject);
}

void MismatchCommentsSnapshot::validateProject(const Json& document) const
{
    if (commentsSourceBinding(document) != sourceBinding)
        throw ProjectStateError(texts::bindingChangedDuringExport);
    // cloudAccountId is already part of the binding compared above; these two keys are not, and
    // they get their own error.
    if (storedAccount(document, "libraryAccountId") != libraryAccount || storedAccount(document, "cloud_account_id") != cloudAccount)
        throw ProjectStateError(texts::projectAccountChanged);
}

async::Task<fs::path> copyAccountMismatchProject(CloudDownloadOperation& operation, fs::path projectDir)
{
    operation.check();
    auto reading = ProjectManager::readProjectJson(projectDir);
    const auto document = co_await reading;
    auto detecting = projectAccountMismatch(operation.accountId().value_or(std::string()), projectDir, document);
    // The mismatch may have gone since the user was asked; then there is no reason for a copy and
    // the call fails.
    if (! (co_await detecting).has_value())
        throw ProjectStateError(texts::projectAccountChanged);
    operation.check();

    auto policy = DawProjectAccessPolicy::local();
    auto snapshot = std::make_shared<const MismatchCommentsSnapshot>(projectDir, operation.checker(), document);
    std::exception_ptr failure;
    fs::path copy;
    try
    {
        // Passes false for compatibility audio and no options, so the copy keeps the editable
        // document and gets no workspace or organization.
        auto copying = saveIndependentDawProjectCopy(*policy, snapshot, projectDir, false);
        copy = co_await copying;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // Reached on success and on failure alike, because the exception is held back until the policy
    // is disposed.
    policy->dispose();
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return copy;
}

std::string accountMismatchCopySaved(const L10nContext& context, const fs::path& copy)
{
    // A folder path may end in a separator: its name is then the last non-empty segment.
    const auto normal = copy.lexically_normal();
    // "Projects/Song/." normalizes to "Projects/Song/", whose filename is empty; its parent path
    // is "Projects/Song", which gives "Song".
    const auto name = normal.filename().empty() ? normal.parent_path().filename() : normal.filename();
    return L10n::translateWithParams(context, "Saved a separate copy: {name}", { { "name", name.string() } });
}

// Ignores the exception, so every failure shows the same text.
std::string accountMismatchCopyError(const std::exception_ptr&)
{
    return texts::mismatchCopyFailed;
}

} // namespace tramelo
