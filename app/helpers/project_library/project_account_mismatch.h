#pragma once

#include "app/helpers/project_comments_portability.h"
#include "app/helpers/project_json_text.h"
#include "app/helpers/project_name_confirmation.h"
#include "embedding/async/task.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tramelo
{

enum class ProjectAccountMismatch
{
    project,           // the folder's account fields name another account
    pendingPublication // another account started a cloud publication of the folder
};

// Whether the project carries another account's identity, so that it must not be
// saved or shared to the signed-in account's cloud. An empty user id, verified
// shared access and folders of the managed shared-project cache never mismatch.
async::Task<std::optional<ProjectAccountMismatch>> projectAccountMismatch(std::string userId,
                                                                          std::filesystem::path projectDir,
                                                                          Json document,
                                                                          bool verifiedSharedAccess = false);

// Asks whether to save a copy on this device instead: true only for "Save a copy".
async::Task<bool> showProjectAccountMismatchDialog(const ConfirmDialogPresenter& showConfirmDialog,
                                                   const L10nContext& context,
                                                   ProjectAccountMismatch mismatch);

class CloudDownloadOperation;

// An independent copy, owned by the operation's account, of a project that
// carries another account's identity, without that account's comments.
// Message thread; the operation must outlive the task.
async::Task<std::filesystem::path> copyAccountMismatchProject(CloudDownloadOperation& operation, std::filesystem::path projectDir);

// What the user is told once the copy was saved: "Saved a separate copy: <its folder's name>", translated.
std::string accountMismatchCopySaved(const L10nContext& context, const std::filesystem::path& copy);

// What the user is told about any failed account-mismatch copy (English; the
// view translates it).
std::string accountMismatchCopyError(const std::exception_ptr& error);

// The comments snapshot of an account-mismatch copy: it carries no comments,
// and it holds only while the source keeps the comment binding and the
// account fields it had when the copy started.
class MismatchCommentsSnapshot : public ProjectCommentsPortableSnapshot
{
public:
    MismatchCommentsSnapshot(std::filesystem::path folder, std::function<void()> check, const Json& sourceDocument);

    void validateFor(const std::filesystem::path& folder) const override;
    void validateProject(const Json& document) const override;
    bool hasThreads() const override { return false; }

private:
    std::filesystem::path folder;
    std::function<void()> check;
    Json sourceBinding;
    std::optional<std::string> libraryAccount;
    std::optional<std::string> cloudAccount;
};

} // namespace tramelo
