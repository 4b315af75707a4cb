#include "app/core/file_system.h"

#include "app/core/file_handle.h"
#include "embedding/regular_file_reader.h"
#include "embedding/common/file_times.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace tramelo
{

namespace
{
std::atomic<FileSystem*> replacementFileSystem { nullptr };

[[noreturn]] void throwErrno(const std::string& what, const fs::path& path, int error)
{
    throw FileSystemError(what + ": " + std::strerror(error), path, error);
}

// A failure to open or read path: no write went wrong.
[[noreturn]] void throwReadErrno(const std::string& what, const fs::path& path, int error)
{
    throw FileSystemError::readFailure(what, path, error);
}

[[noreturn]] void throwCode(const std::string& what, const fs::path& path, const std::error_code& code)
{
    throw FileSystemError(what + ": " + code.message(), path, code.value());
}

// A look (an inspection or a listing) refused: no write went wrong either.
[[noreturn]] void throwReadCode(const std::string& what, const fs::path& path, const std::error_code& code)
{
    throw FileSystemError::readFailure(what, path, code.value());
}

void writeAll(int fd, const char* data, std::size_t size, const fs::path& path)
{
    while (size > 0)
    {
        const auto written = ::write(fd, data, size);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            throwErrno("Could not write", path, errno);
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

FileEntryKind kindOf(const fs::directory_entry& entry)
{
    std::error_code code;
    const auto status = entry.symlink_status(code);
    if (code)
        return FileEntryKind::other;
    if (fs::is_symlink(status))
        return FileEntryKind::link;
    if (fs::is_directory(status))
        return FileEntryKind::directory;
    if (fs::is_regular_file(status))
        return FileEntryKind::file;
    return FileEntryKind::other;
}

// What is written to a file, or a folder's entries, reaches the disk; a file
// system that cannot flush a folder says EINVAL, which is no failure.
void flushOpened(const fs::path& path, bool folder)
{
    FileHandle opened(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (folder ? O_DIRECTORY : 0)));
    if (opened.get() < 0)
        throwErrno(folder ? "Could not open folder" : "Could not open", path, errno);
    if (::fsync(opened.get()) != 0 && ! (folder && errno == EINVAL))
        throwErrno(folder ? "Could not flush folder" : "Could not flush", path, errno);
}
} // namespace

std::string_view fileWriteFailureReason(int errorNumber) noexcept
{
    switch (errorNumber)
    {
        case EACCES:
        case EPERM:
            return "You don't have permission to write to this folder.";
        case EROFS:
            return "The disk is read-only.";
        case ENOSPC:
        case EDQUOT:
            return "There is not enough space on the disk.";
        case ENAMETOOLONG:
            return "The file name is too long.";
        case EFBIG:
            return "The file is too large for this disk.";
        default:
            return {};
    }
}

std::string_view fileWriteFailureReason(const std::exception_ptr& failure) noexcept
{
    try
    {
        if (failure != nullptr)
            std::rethrow_exception(failure);
    }
    catch (const FileSystemError& error)
    {
        if (error.failedReading())
            return {};
    }
    catch (...)
    {
    }
    return fileWriteFailureReason(failureErrorNumber(failure));
}

std::string_view fileFailureReason(int errorNumber) noexcept
{
    if (errorNumber == 0)
        return {};
    // The folder's write lock: the user can close the other copy, or wait.
    if (errorNumber == EWOULDBLOCK)
        return "Another running copy of the application is writing into this folder.";
    // Nothing at the path any more: a file moved or deleted since it was chosen.
    if (errorNumber == ENOENT)
        return "File is unavailable.";
    const auto reason = fileWriteFailureReason(errorNumber);
    return reason.empty() ? std::string_view("The file could not be read or written.") : reason;
}

int failureErrorNumber(const std::exception_ptr& failure) noexcept
{
    if (failure == nullptr)
        return 0;
    try
    {
        std::rethrow_exception(failure);
    }
    catch (const FileSystemError& error)
    {
        return error.errorNumber();
    }
    catch (const std::system_error& error)
    {
        const auto& category = error.code().category();
        if (category == std::generic_category() || category == std::system_category())
            return error.code().value();
    }
    catch (...)
    {
    }
    return 0;
}

bool FileSystem::exists(const fs::path& path)
{
    std::error_code code;
    const auto status = fs::symlink_status(path, code);
    if (code && code != std::errc::no_such_file_or_directory && code != std::errc::not_a_directory)
        throwReadCode("Could not inspect", path, code);
    return fs::exists(status);
}

bool FileSystem::isDirectory(const fs::path& path)
{
    std::error_code code;
    return fs::is_directory(fs::status(path, code));
}

bool FileSystem::isRegularFile(const fs::path& path)
{
    std::error_code code;
    return fs::is_regular_file(fs::status(path, code));
}

void FileSystem::createDirectories(const fs::path& path)
{
    std::error_code code;
    fs::create_directories(path, code);
    if (code)
        throw FileSystemError::folderCreationFailure("Could not create folder", path, code.value());
}

bool FileSystem::createDirectory(const fs::path& path)
{
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    throw FileSystemError::folderCreationFailure("Could not create folder", path, errno);
}

void FileSystem::createPrivateDirectories(const fs::path& path)
{
    if (path.has_parent_path())
        createDirectories(path.parent_path());
    // Made with its mode, never widened first: a folder made 0755 and then
    // narrowed could be opened and listed by another user in between.
    if (::mkdir(path.c_str(), 0700) == 0)
    {
        // A umask can take the owner's own bits: given back, never more.
        if (struct stat made {}; ::stat(path.c_str(), &made) == 0 && (made.st_mode & 07777) != 0700)
            setPermissions(path, 0700u);
        return;
    }
    if (const int error = errno; error != EEXIST)
        throw FileSystemError::folderCreationFailure("Could not create folder", path, error);
    if (! isDirectory(path))
        throw FileSystemError::folderCreationFailure("Could not create folder", path, ENOTDIR);
    setPermissions(path, 0700u);
}

std::string FileSystem::readFile(const fs::path& path)
{
    // A FIFO or a device in the place of one of our own files would keep the
    // reader waiting for ever: refused as from outside.
    return FileSystem::readRegularFile(path);
}

std::string FileSystem::readRegularFile(const fs::path& path)
{
    struct stat info {};
    FileHandle file(openFollowedRegularFile(path, info));
    if (file.get() < 0)
    {
        const int error = errno;
        // Refused in the words a check of the path would have used: a caller
        // tells "nothing usable there" from "there but unreadable".
        if (! isRegularFile(path))
            throw NotARegularFileError("Not a regular file: " + path.string());
        throwReadErrno("Could not open", path, error);
    }
    return readToEnd(file.get(), path);
}

void FileSystem::writeFile(const fs::path& path, const std::string& bytes, bool flush, std::optional<unsigned> exactMode)
{
    FileHandle file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, static_cast<mode_t>(exactMode.value_or(0644u))));
    if (file.get() < 0)
        throwErrno("Could not open for writing", path, errno);
    // A file that was there keeps its mode through the open: narrowed on the
    // descriptor before any byte goes in.
    if (exactMode.has_value() && ::fchmod(file.get(), static_cast<mode_t>(*exactMode)) != 0)
        throwErrno("Could not set the permissions of", path, errno);
    writeAll(file.get(), bytes.data(), bytes.size(), path);
    if (flush && ::fsync(file.get()) != 0)
        throwErrno("Could not flush", path, errno);
    if (::close(file.release()) != 0)
        throwErrno("Could not close", path, errno);
}

void FileSystem::setPermissions(const fs::path& path, unsigned mode)
{
    if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
        throwErrno("Could not set the permissions of", path, errno);
}

void FileSystem::rename(const fs::path& from, const fs::path& to)
{
    if (::rename(from.c_str(), to.c_str()) != 0)
        throwErrno("Could not rename to " + to.string(), from, errno);
}

bool FileSystem::renameNoReplace(const fs::path& from, const fs::path& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    // A file system without the flag: the check and the rename are as close as they can be.
    if (errno == EINVAL || errno == ENOSYS)
    {
        if (exists(to))
            return false;
        rename(from, to);
        return true;
    }
    throwErrno("Could not rename to " + to.string(), from, errno);
}

bool FileSystem::remove(const fs::path& path)
{
    std::error_code code;
    const auto removed = fs::remove(path, code);
    if (code)
        throwCode("Could not delete", path, code);
    return removed;
}

void FileSystem::removeRecursive(const fs::path& path)
{
    std::error_code code;
    fs::remove_all(path, code);
    if (code)
        throwCode("Could not delete", path, code);
}

void FileSystem::copyFile(const fs::path& from, const fs::path& to)
{
    // Copied here rather than by std::filesystem, whose short write on a full
    // disk reads as an input/output error: the user is told the disk is full.
    struct stat info {};
    FileHandle source(openFollowedRegularFile(from, info));
    if (source.get() < 0)
        throwReadErrno("Could not open", from, errno);
    // A file copied onto itself would be emptied by the truncation.
    if (struct stat existing {}; ::stat(to.c_str(), &existing) == 0 && existing.st_dev == info.st_dev && existing.st_ino == info.st_ino)
        throwErrno("Could not copy to " + to.string(), from, EEXIST);
    const auto mode = static_cast<mode_t>(info.st_mode & 07777);
    FileHandle target(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
    if (target.get() < 0)
        throwErrno("Could not copy to " + to.string(), from, errno);
    if (::fchmod(target.get(), mode) != 0)
        throwErrno("Could not copy to " + to.string(), from, errno);
    bool kernelCopy = true;
    for (;;)
    {
        ssize_t count = -1;
        if (kernelCopy)
        {
            count = ::copy_file_range(source.get(), nullptr, target.get(), nullptr, 1 << 20, 0);
            // Not every pair of file systems can: the plain loop does it then.
            if (count < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP))
            {
                kernelCopy = false;
                continue;
            }
        }
        else
        {
            char buffer[65536];
            count = ::read(source.get(), buffer, sizeof(buffer));
            if (count > 0)
                writeAll(target.get(), buffer, static_cast<std::size_t>(count), to);
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The plain loop's failing call is the source's read; the kernel's copy may have failed either side.
        if (count < 0 && ! kernelCopy)
            throwReadErrno("Could not read", from, errno);
        if (count < 0)
            throwErrno("Could not copy to " + to.string(), from, errno);
        if (count == 0)
            break;
    }
    if (::close(target.release()) != 0)
        throwErrno("Could not copy to " + to.string(), from, errno);
    // A copy is named by a document or replaces its source once this returns:
    // its bytes must survive a power loss by then.
    flushFile(to);
}

void FileSystem::flushFile(const fs::path& path)
{
    flushOpened(path, false);
}

void FileSystem::syncDirectory(const fs::path& path)
{
    flushOpened(path, true);
}

std::vector<FileEntry> FileSystem::list(const fs::path& directory)
{
    std::vector<FileEntry> entries;
    std::error_code code;
    for (fs::directory_iterator it(directory, code), end; ! code && it != end; it.increment(code))
        entries.push_back({ it->path(), kindOf(*it) });
    if (code)
        throwReadCode("Could not list", directory, code);
    return entries;
}

std::vector<FileEntry> FileSystem::listRecursive(const fs::path& directory)
{
    std::vector<FileEntry> entries;
    std::error_code code;
    for (fs::recursive_directory_iterator it(directory, fs::directory_options::none, code), end; ! code && it != end;
         it.increment(code))
        entries.push_back({ it->path(), kindOf(*it) });
    if (code)
        throwReadCode("Could not list", directory, code);
    return entries;
}

void FileSystem::createSymlink(const fs::path& target, const fs::path& link)
{
    std::error_code code;
    fs::create_symlink(target, link, code);
    if (code)
        throwCode("Could not create link", link, code);
}

fs::path FileSystem::readSymlink(const fs::path& link)
{
    std::error_code code;
    auto target = fs::read_symlink(link, code);
    if (code)
        throwCode("Could not read link", link, code);
    return target;
}

fs::path FileSystem::canonical(const fs::path& path)
{
    std::error_code code;
    auto resolved = fs::canonical(path, code);
    if (code)
        throwCode("Could not resolve", path, code);
    return resolved;
}

std::int64_t FileSystem::fileSize(const fs::path& path)
{
    std::error_code code;
    const auto size = fs::file_size(path, code);
    if (code)
        throwCode("Could not read size", path, code);
    return static_cast<std::int64_t>(size);
}

std::int64_t FileSystem::lastModifiedMs(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        throwErrno("Could not read time", path, errno);
    return millisecondsOf(info.st_mtim);
}

void FileSystem::setLastModifiedMs(const fs::path& path, std::int64_t ms)
{
    const auto seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    const auto nanoseconds = static_cast<long>(ms - seconds * 1000) * 1000000L;
    const struct timespec times[2] = { { 0, UTIME_OMIT }, { static_cast<time_t>(seconds), nanoseconds } };
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throwErrno("Could not set time", path, errno);
}

FileSystem& FileSystem::current()
{
    static FileSystem real;
    if (auto* replacement = replacementFileSystem.load(); replacement != nullptr)
        return *replacement;
    return real;
}

void FileSystem::setCurrent(FileSystem* replacement) noexcept { replacementFileSystem.store(replacement); }

void removeRecursivelyQuietly(const fs::path& path) noexcept
{
    try
    {
        auto& fileSystem = FileSystem::current();
        if (fileSystem.exists(path))
            fileSystem.removeRecursive(path);
    }
    catch (...)
    {
    }
}

void copyFileKeepingTime(const fs::path& from, const fs::path& to)
{
    auto& fileSystem = FileSystem::current();
    const auto modified = fileSystem.lastModifiedMs(from);
    fileSystem.copyFile(from, to);
    fileSystem.setLastModifiedMs(to, modified);
}

fs::path normalisedAbsolute(const fs::path& path)
{
    auto normal = fs::absolute(path).lexically_normal();
    if (! normal.has_filename() && normal.has_parent_path() && normal != normal.root_path())
        normal = normal.parent_path();
    return normal;
}

bool isWithin(const fs::path& parent, const fs::path& child)
{
    const auto p = normalisedAbsolute(parent);
    const auto c = normalisedAbsolute(child);
    auto pi = p.begin();
    auto ci = c.begin();
    for (; pi != p.end(); ++pi, ++ci)
        if (ci == c.end() || *pi != *ci)
            return false;
    return ci != c.end();
}

} // namespace tramelo
