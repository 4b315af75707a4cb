#include "app/l10n/failure_text.h"

#include "app/core/file_system.h"
#include "app/l10n/l10n.h"
#include "app/l10n/l10n_table.h"
#include "embedding/async/error_hook.h"
#include "embedding/file_system_error.h"
#include "embedding/private_folder.h"

#include <cerrno>

namespace tramelo
{
namespace
{
enum class FileFailureKind
{
    refusedRead,
    folderNotMade,
    other
};

FileFailureKind fileFailureKind(const std::exception_ptr& failure)
{
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const FileSystemError& error)
    {
        if (error.failedReading() && (error.errorNumber() == EACCES || error.errorNumber() == EPERM))
            return FileFailureKind::refusedRead;
        return error.failedCreatingFolder() ? FileFailureKind::folderNotMade : FileFailureKind::other;
    }
    catch (const private_folder::FolderCreationError&)
    {
        return FileFailureKind::folderNotMade;
    }
    catch (...)
    {
        return FileFailureKind::other;
    }
}
} // namespace

std::optional<std::string> failureTableKey(const std::exception_ptr& failure)
{
    if (failure == nullptr)
        return std::nullopt;
    // The reasons name writes: a file the system refused to read is one the
    // user cannot reach.
    const auto kind = fileFailureKind(failure);
    if (kind == FileFailureKind::refusedRead)
        return "File is unavailable.";
    const int errorNumber = failureErrorNumber(failure);
    // A reason the user can act on (no permission, a full disk) says it as
    // well for a folder; the others would name a file that was never there.
    if (kind == FileFailureKind::folderNotMade && fileWriteFailureReason(errorNumber).empty())
        return "The folder could not be created.";
    if (const auto reason = fileFailureReason(errorNumber); ! reason.empty())
        return std::string(reason);
    auto text = async::describeError(failure);
    // The English map holds every key of its table.
    if (L10nTable::lookUp(L10nTable::supplementary(), L10nTable::general(), "en", text).has_value())
        return text;
    return std::nullopt;
}

std::optional<std::string> tableFailureText(const L10nContext& context, const std::exception_ptr& failure)
{
    if (auto key = failureTableKey(failure))
        return L10n::translate(context, *key);
    return std::nullopt;
}

std::string localizedFailureText(const L10nContext& context, const std::exception_ptr& failure)
{
    if (auto text = tableFailureText(context, failure))
        return std::move(*text);
    return async::describeError(failure);
}

} // namespace tramelo
