#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

struct stat;

namespace tramelo
{

// The path named no regular file when it was opened: a link, a FIFO, a
// device or a folder.
class NotARegularFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A file from outside read through the descriptor that was checked. Opening
// without following a link and without blocking, then asking the open
// descriptor what it is, leaves no moment between a check of the path and its
// opening in which the path could be swapped for a FIFO (which would block
// the reader for ever) or a link (which could lead anywhere).
class RegularFileReader
{
public:
    // Throws NotARegularFileError, or FileSystemError (failedReading) when it cannot be opened.
    explicit RegularFileReader(const std::filesystem::path& path);
    ~RegularFileReader();
    RegularFileReader(RegularFileReader&& other) noexcept;
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;
    RegularFileReader& operator=(RegularFileReader&&) = delete;

    // The length when it was opened.
    std::uint64_t size() const noexcept { return length; }

    // The checked descriptor (close-on-exec), for a child that must read this
    // very file rather than whatever its path names later.
    int descriptor() const noexcept { return fileDescriptor; }

    // Up to count bytes from offset; fewer only at the end of the file.
    // Throws FileSystemError (failedReading) on a read error.
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) const;

private:
    std::filesystem::path path;
    int fileDescriptor = -1;
    std::uint64_t length = 0;
};

// The same refusal for a file whose links are followed (a document, a store's
// file, an asset): opened without blocking and checked on the descriptor, so
// a FIFO or a device named like the file, however late it came, is refused
// and never waited on. The descriptor (close-on-exec) is back in blocking
// mode, with what fstat told in info; below 0, errno set, when it cannot be
// opened. Throws NotARegularFileError when it opened anything else, and
// FileSystemError (failedReading) when the opened descriptor cannot be asked.
int openFollowedRegularFile(const std::filesystem::path& path, struct ::stat& info);

// The whole content of such a file. Throws NotARegularFileError, or
// FileSystemError (failedReading) when it cannot be opened or read.
std::string readFollowedRegularFile(const std::filesystem::path& path);

// Up to count bytes of the descriptor from offset; fewer only at the end of
// the file, or at a read error, whose errno is then left in error (else 0).
std::size_t readDescriptorAt(int descriptor, std::uint64_t offset, char* into, std::size_t count, int& error) noexcept;

// Everything left to read from the descriptor; throws FileSystemError (failedReading).
std::string readToEnd(int descriptor, const std::filesystem::path& path);

} // namespace tramelo
