#pragma once

#include "embedding/file_system_error.h"
#include "embedding/regular_file_reader.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// Why a file could not be written, as a text of the tables, for the reasons a
// user can act on (a full disk, no permission, a name too long); empty for the
// others, whose system wording means nothing to most users.
std::string_view fileWriteFailureReason(int errorNumber) noexcept;

// The same for a failure, by its error number; empty for a failure of
// reading, whose refused permission is no folder's to write to.
std::string_view fileWriteFailureReason(const std::exception_ptr& failure) noexcept;

// Why a file operation failed, as a text of the tables: the reason above
// where there is one, a file that is not there as unavailable, else one
// generic text for any other error number, since the system's wording is
// English and names paths; empty for 0.
std::string_view fileFailureReason(int errorNumber) noexcept;

// The operating system's error number a failure carries: a FileSystemError's,
// or a system error's of the errno kind (std::filesystem's); 0 for any other.
int failureErrorNumber(const std::exception_ptr& failure) noexcept;

enum class FileEntryKind
{
    file,
    directory,
    link,
    other
};

struct FileEntry
{
    std::filesystem::path path;
    FileEntryKind kind = FileEntryKind::other;
};

// The file-system calls the library makes. Every method is virtual so that tests
// can inject a failure at any single step; the base class does the real work.
class FileSystem
{
public:
    virtual ~FileSystem() = default;

    virtual bool exists(const std::filesystem::path& path);
    virtual bool isDirectory(const std::filesystem::path& path);
    virtual bool isRegularFile(const std::filesystem::path& path);

    virtual void createDirectories(const std::filesystem::path& path);
    // Creates one folder; false when something already exists at the path.
    virtual bool createDirectory(const std::filesystem::path& path);
    // Makes the folder and its parents, the folder itself owner-only (0700)
    // from the moment it exists; a folder already there is set to 0700.
    virtual void createPrivateDirectories(const std::filesystem::path& path);

    // The content of one of the program's own files; refused as readRegularFile refuses.
    virtual std::string readFile(const std::filesystem::path& path);
    // The content of a file from outside, which must be a regular one. It is
    // opened without blocking and checked on the opened descriptor, so a FIFO
    // swapped in after any look at the path cannot block the reader for ever.
    // What isRegularFile refuses (a FIFO, a device, a folder, nothing there)
    // throws NotARegularFileError; links are followed, as isRegularFile does.
    virtual std::string readRegularFile(const std::filesystem::path& path);
    // Replaces the file's content; with flush the data reaches the disk before returning.
    // Without exactMode a file it makes gets 0644 less the umask and one already
    // there keeps its own. With it the file is made with that mode and set to
    // exactly it before the first byte is written, so private content never
    // sits in a file anyone else may read, not even for a moment.
    virtual void writeFile(const std::filesystem::path& path, const std::string& bytes, bool flush, std::optional<unsigned> exactMode);
    void writeFile(const std::filesystem::path& path, const std::string& bytes, bool flush) { writeFile(path, bytes, flush, std::nullopt); }
    virtual void rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames only while nothing is at the target (not even an empty folder,
    // which a plain rename replaces); false when something is.
    virtual bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes a file or an empty folder; false when nothing was there.
    virtual bool remove(const std::filesystem::path& path);
    virtual void removeRecursive(const std::filesystem::path& path);
    // Replaces the target's content by the source's; the copy reaches the disk before returning.
    // A source that is no regular file (a FIFO, a device, a folder) throws NotARegularFileError.
    virtual void copyFile(const std::filesystem::path& from, const std::filesystem::path& to);
    // Makes the data of a file written by another writer (a child process) reach the disk.
    virtual void flushFile(const std::filesystem::path& path);
    virtual void syncDirectory(const std::filesystem::path& path);
    virtual void setPermissions(const std::filesystem::path& path, unsigned mode);

    // Entries directly in the folder; links are reported as links, never followed.
    virtual std::vector<FileEntry> list(const std::filesystem::path& directory);
    // Every entry below the folder, depth first, links not followed.
    virtual std::vector<FileEntry> listRecursive(const std::filesystem::path& directory);

    virtual void createSymlink(const std::filesystem::path& target, const std::filesystem::path& link);
    virtual std::filesystem::path readSymlink(const std::filesystem::path& link);
    virtual std::filesystem::path canonical(const std::filesystem::path& path);

    virtual std::int64_t fileSize(const std::filesystem::path& path);
    virtual std::int64_t lastModifiedMs(const std::filesystem::path& path);
    // Sets the modification time lastModifiedMs reads, so that a copy can keep
    // its source's; the access time is left as it is.
    virtual void setLastModifiedMs(const std::filesystem::path& path, std::int64_t ms);

    // The file system every library operation uses; tests swap it.
    static FileSystem& current();
    static void setCurrent(FileSystem* replacement) noexcept;
};

// Removes whatever is at the path, folders with their content, through the current
// file system. For clean-up after a failure: nothing there and every error are
// ignored, as the original failure matters more than a leftover.
void removeRecursivelyQuietly(const std::filesystem::path& path) noexcept;

// Copies a file through the current file system and gives the copy its
// source's modification time: recovery copies of a project are ordered by
// their file times, which a plain copy would reset to the time of copying.
void copyFileKeepingTime(const std::filesystem::path& from, const std::filesystem::path& to);

// Absolute and lexically normalised (no "." or ".." segments, no trailing separator);
// touches no disk and keeps symbolic links.
std::filesystem::path normalisedAbsolute(const std::filesystem::path& path);

// True when child lies strictly inside parent (both compared normalised).
bool isWithin(const std::filesystem::path& parent, const std::filesystem::path& child);

} // namespace tramelo
