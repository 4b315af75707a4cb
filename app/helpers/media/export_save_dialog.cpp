#include "app/helpers/media/export_save_dialog.h"

#include "app/core/file_system.h"
#include "embedding/common/required_services.h"
#include "app/core/text_units.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/folder_entry_name.h"
#include "embedding/regular_file_reader.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace tramelo
{
namespace
{
[[noreturn]] void throwErrno(const std::string& what, const fs::path& path)
{
    const int error = errno;
    throw FileSystemError(what + ": " + std::strerror(error), path, error);
}

constexpr std::string_view siblingPrefix = ".tramelo-export-";
constexpr std::string_view siblingSuffix = ".saving";

// Hidden, and unique within this process as within others, so two saves to
// one folder never share a sibling.
fs::path hiddenSiblingOf(const fs::path& target)
{
    static std::atomic<std::uint64_t> counter { 0 };
    // Not named after the target: a name at the file system's length limit
    // would leave no room for the additions.
    return target.parent_path()
         / (std::string(siblingPrefix) + std::to_string(::getpid()) + "-" + std::to_string(++counter) + std::string(siblingSuffix));
}

bool isSiblingName(const std::string& name)
{
    if (! name.starts_with(siblingPrefix) || ! name.ends_with(siblingSuffix))
        return false;
    const auto middle = std::string_view(name).substr(siblingPrefix.size(), name.size() - siblingPrefix.size() - siblingSuffix.size());
    const auto dash = middle.find('-');
    const auto digits = [](std::string_view part) {
        return ! part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return dash != std::string_view::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

// A copy holds its sibling's lock from its creation until the rename, so a
// sibling whose lock can be had is one whose copy died (a killed save): it
// would otherwise stay hidden in the user's folder, as large as the export.
void removeAbandonedSiblings(const fs::path& folder)
{
    auto& fileSystem = FileSystem::current();
    try
    {
        for (const auto& entry : fileSystem.list(folder))
        {
            if (entry.kind != FileEntryKind::file || ! isSiblingName(entry.path.filename().string()))
                continue;
            const int descriptor = ::open(entry.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0)
                continue;
            struct stat status {};
            if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            {
                try
                {
                    fileSystem.remove(entry.path);
                }
                catch (...)
                {
                    // Left for the next save into the folder.
                }
            }
            ::close(descriptor);
        }
    }
    catch (...)
    {
        // A folder that cannot be listed (a drop box) keeps its leftovers:
        // the copy is in place, and that is what the save reports.
    }
}

struct CloseFile
{
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
};

// What the copy writes into: a new file, never a link planted at the name.
std::unique_ptr<std::FILE, CloseFile> createSibling(const fs::path& sibling)
{
    const int descriptor = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (descriptor < 0)
        throwErrno("Could not create", sibling);
    // Taken at once and held to the rename: see removeAbandonedSiblings. A
    // file system without locks still saves; nothing is ever removed there.
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    {
        ::close(descriptor);
        throwErrno("Could not lock", sibling);
    }
    std::unique_ptr<std::FILE, CloseFile> file(::fdopen(descriptor, "wb"));
    if (file == nullptr)
    {
        ::close(descriptor);
        throwErrno("Could not open for writing", sibling);
    }
    // The blocks are large already: written as they come.
    std::setvbuf(file.get(), nullptr, _IONBF, 0);
    return file;
}

// The folder entry a rename onto the path replaces, its folders' links resolved.
fs::path replacedEntry(const fs::path& path)
{
    std::error_code error;
    const auto absolute = fs::absolute(path, error);
    if (error)
        return path.lexically_normal();
    const auto folder = fs::weakly_canonical(absolute.parent_path(), error);
    return error ? absolute.lexically_normal() : folder / absolute.filename();
}

// A rename replaces the entry, not the file: a name hard-linked to a file in
// use leaves that file as it was, while a rename over a link that a clip is
// read through, or over the file such a link leads to, changes what it reads.
bool replacesFileInUse(const fs::path& target, const std::vector<fs::path>& filesInUse)
{
    const auto replaced = replacedEntry(target);
    for (const auto& file : filesInUse)
    {
        if (file.empty())
            continue;
        if (replacedEntry(file) == replaced)
            return true;
        std::error_code error;
        const auto resolved = fs::weakly_canonical(file, error);
        if (! error && resolved == replaced)
            return true;
    }
    return false;
}

async::Task<std::optional<fs::path>> chooseAndCopy(std::shared_ptr<ExportSaveChooser> chooser,
                                                   std::string title,
                                                   fs::path source,
                                                   std::string suggestedFileName,
                                                   std::function<void()> check,
                                                   std::vector<fs::path> filesInUse)
{
    auto choosing = chooser->chooseSavePath(std::move(title), std::move(suggestedFileName));
    const auto chosen = co_await choosing;
    if (! chosen.has_value() || chosen->empty())
        co_return std::nullopt;
    check();
    auto copy = [source = std::move(source), target = *chosen, check = std::move(check), filesInUse = std::move(filesInUse)] {
        auto& fileSystem = FileSystem::current();
        if (! fileSystem.exists(source))
            return false;
        if (replacesFileInUse(target, filesInUse))
            throw ExportTargetInUse(target);
        if (target.has_parent_path())
            fileSystem.createDirectories(target.parent_path());
        std::error_code notThere;
        if (fs::equivalent(source, target, notThere))
            return true;
        ExportSaveDialog::copyInBlocks(source, target, check);
        return true;
    };
    auto copyNamingTarget = [copy = std::move(copy), target = *chosen] {
        try
        {
            return copy();
        }
        catch (const FileSystemError& error)
        {
            throw ExportSaveFailure(target, error.errorNumber(), error.what());
        }
        catch (const std::system_error& error)
        {
            throw ExportSaveFailure(target, error.code().value(), error.what());
        }
    };
    // The copy checks the token itself, and this task takes none: it settles
    // once the copy has ended, and a cancel after the rename never reports a
    // saved file as not saved.
    auto copying = async::runOnWorker("export-save-copy", std::move(copyNamingTarget));
    const bool saved = co_await copying;
    co_return saved ? chosen : std::nullopt;
}

bool isReplacedByUnderscore(char32_t c) noexcept
{
    return c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
}

} // namespace

ExportSaveFailure::ExportSaveFailure(fs::path target, int errorNumber, const std::string& detail)
    : std::runtime_error("Could not save " + target.string() + " (" + detail + ")"), chosen(std::move(target)), osError(errorNumber)
{
}

ExportTargetInUse::ExportTargetInUse(fs::path target) : ExportSaveFailure(std::move(target), 0, "a file in use") {}

ExportSaveDialog::ExportSaveDialog(std::shared_ptr<ExportSaveChooser> chooserToUse) : chooser(std::move(chooserToUse))
{
    requireServices("ExportSaveDialog", { { chooser != nullptr, "a save chooser" } });
}

async::Task<std::optional<fs::path>> ExportSaveDialog::saveExportedFile(std::string title,
                                                                       fs::path source,
                                                                       std::string suggestedFileName,
                                                                       std::vector<fs::path> filesInUse,
                                                                       async::CancellationToken cancellation)
{
    return chooseAndCopy(chooser, std::move(title), std::move(source), std::move(suggestedFileName),
                         [cancellation = std::move(cancellation)] { cancellation.throwIfCancelled(); }, std::move(filesInUse));
}

std::string ExportSaveDialog::buildSuggestedFileName(std::string_view baseName, std::string_view extension)
{
    const auto base = trimmedView(baseName);
    std::string name;
    bool inWhiteSpace = false;
    for (std::size_t at = 0; at < base.size();)
    {
        const auto point = decodeUtf8At(base, at);
        const auto bytes = base.substr(at, point.byteLength);
        at += point.byteLength;
        // Controls are white space from here on, and runs of it one space.
        if (point.codePoint < 0x20 || isWhiteSpace(point.codePoint))
        {
            if (! inWhiteSpace)
                name.push_back(' ');
            inWhiteSpace = true;
            continue;
        }
        inWhiteSpace = false;
        if (isReplacedByUnderscore(point.codePoint))
            name.push_back('_');
        else if (point.valid)
            name.append(bytes);
        else
            name.append("\xEF\xBF\xBD"); // U+FFFD: a name is shown and written as UTF-8
    }
    auto suffix = trimmedView(extension);
    while (! suffix.empty() && suffix.front() == '.')
        suffix.remove_prefix(1);
    // A project name may be far longer in bytes than a folder entry takes (a
    // Korean name of 90 characters is 270): a suggestion no save could use is
    // cut, whole characters only, before the ending is checked.
    const auto tail = suffix.empty() ? std::size_t { 0 } : suffix.size() + 1;
    name = std::string(utf8PrefixOfAtMost(name, tail < folderEntryNameBytes ? folderEntryNameBytes - tail : 0));
    // Every white space is a plain space by now.
    while (! name.empty() && (name.back() == '.' || name.back() == ' '))
        name.pop_back();
    name = trimmed(name);
    if (name.empty())
        name = "Tramelo Export";
    if (suffix.empty())
        return name;
    return name + "." + std::string(suffix);
}

void ExportSaveDialog::copyInBlocks(const fs::path& source, const fs::path& target, const std::function<void()>& check)
{
    const auto runCheck = [&check] {
        if (check)
            check();
    };
    auto& fileSystem = FileSystem::current();
    const RegularFileReader input(source);
    runCheck();
    const auto sibling = hiddenSiblingOf(target);
    auto output = createSibling(sibling);
    // Keeps the sibling's lock past the close, until the rename has ended.
    const int lockHolder = ::dup(::fileno(output.get()));
    if (lockHolder < 0)
    {
        const int error = errno;
        output.reset();
        removeRecursivelyQuietly(sibling);
        errno = error;
        throwErrno("Could not lock", sibling);
    }
    try
    {
        std::vector<char> block(copyBlockBytes);
        for (std::uint64_t offset = 0;;)
        {
            const auto count = input.readAt(offset, block.data(), block.size());
            if (count == 0)
                break;
            runCheck();
            if (std::fwrite(block.data(), 1, count, output.get()) != count)
                throwErrno("Could not write", sibling);
            offset += count;
        }
        if (::fsync(::fileno(output.get())) != 0)
            throwErrno("Could not flush", sibling);
        if (std::fclose(output.release()) != 0)
            throwErrno("Could not close", sibling);
        runCheck();
        // A rename replaces atomically: the old target stays whole until here.
        fileSystem.rename(sibling, target);
    }
    catch (...)
    {
        output.reset();
        removeRecursivelyQuietly(sibling);
        ::close(lockHolder);
        throw;
    }
    ::close(lockHolder);
    const auto folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    removeAbandonedSiblings(folder);
    // Renamed, the copy is whole and in place. A folder the user may write
    // into but not list (a drop box) cannot be opened to flush its entry:
    // that entry is left to the system's own write-back rather than a saved
    // file being reported as not saved.
    try
    {
        fileSystem.syncDirectory(folder);
    }
    catch (const FileSystemError& error)
    {
        if (error.errorNumber() != EACCES && error.errorNumber() != EPERM)
            throw;
    }
}

} // namespace tramelo
