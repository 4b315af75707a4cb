#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>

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
    // Throws NotARegularFileError, or std::system_error when it cannot be opened.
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
    // Throws std::system_error on a read error.
    std::size_t readAt(std::uint64_t offset, char* into, std::size_t count) const;

private:
    std::filesystem::path path;
    int fileDescriptor = -1;
    std::uint64_t length = 0;
};

} // namespace tramelo
