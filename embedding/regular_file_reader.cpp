#include "embedding/regular_file_reader.h"

#include "embedding/file_system_error.h"

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo
{

namespace
{

// The file could not be opened or read: a failure of reading, with the
// system's error and the path, so callers never tell it by the wording.
[[noreturn]] void throwReadFailure(const char* what, const std::filesystem::path& path, int error)
{
    throw FileSystemError::readFailure(what, path, error);
}

enum class Links
{
    refused,
    // The descriptor goes back to blocking mode for the caller's own reads:
    // a regular file never blocks, and none of them ends short with EAGAIN.
    followed,
};

// Opened without blocking and checked on the descriptor. Below 0, errno
// set, when it cannot be opened; throws NotARegularFileError when it opened
// anything else, FileSystemError when the descriptor cannot be asked or set.
int openCheckedRegularFile(const std::filesystem::path& path, struct ::stat& info, Links links)
{
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == Links::refused ? O_NOFOLLOW : 0));
    if (descriptor < 0)
        return -1;
    const auto refuse = [descriptor](auto&& error) {
        ::close(descriptor);
        throw error;
    };
    if (::fstat(descriptor, &info) != 0)
        refuse(FileSystemError::readFailure("Could not inspect", path, errno));
    if (! S_ISREG(info.st_mode))
        refuse(NotARegularFileError("Not a regular file: " + path.string()));
    if (links == Links::followed)
        if (const int flags = ::fcntl(descriptor, F_GETFL); flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
            refuse(FileSystemError::readFailure("Could not open", path, errno));
    return descriptor;
}

} // namespace

RegularFileReader::RegularFileReader(const std::filesystem::path& pathToOpen) : path(pathToOpen)
{
    struct ::stat info {};
    fileDescriptor = openCheckedRegularFile(path, info, Links::refused);
    if (fileDescriptor < 0)
    {
        const int error = errno;
        // O_NOFOLLOW answers ELOOP for a link.
        if (error == ELOOP)
            throw NotARegularFileError("Not a regular file: " + path.string());
        throwReadFailure("Could not open", path, error);
    }
    length = static_cast<std::uint64_t>(info.st_size);
}

RegularFileReader::RegularFileReader(RegularFileReader&& other) noexcept
    : path(std::move(other.path)), fileDescriptor(std::exchange(other.fileDescriptor, -1)), length(other.length)
{
}

RegularFileReader::~RegularFileReader()
{
    if (fileDescriptor >= 0)
        ::close(fileDescriptor);
}

std::size_t RegularFileReader::readAt(std::uint64_t offset, char* into, std::size_t count) const
{
    int error = 0;
    const auto done = readDescriptorAt(fileDescriptor, offset, into, count, error);
    if (error != 0)
        throwReadFailure("Could not read", path, error);
    return done;
}

std::size_t readDescriptorAt(int descriptor, std::uint64_t offset, char* into, std::size_t count, int& error) noexcept
{
    error = 0;
    std::size_t done = 0;
    while (done < count)
    {
        const auto got = ::pread(descriptor, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            error = errno;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

int openFollowedRegularFile(const std::filesystem::path& path, struct ::stat& info)
{
    return openCheckedRegularFile(path, info, Links::followed);
}

std::string readFollowedRegularFile(const std::filesystem::path& path)
{
    struct ::stat info {};
    const int descriptor = openFollowedRegularFile(path, info);
    if (descriptor < 0)
        throwReadFailure("Could not open", path, errno);
    try
    {
        auto bytes = readToEnd(descriptor, path);
        ::close(descriptor);
        return bytes;
    }
    catch (...)
    {
        ::close(descriptor);
        throw;
    }
}

std::string readToEnd(int descriptor, const std::filesystem::path& path)
{
    std::string bytes;
    char buffer[65536];
    for (;;)
    {
        const auto count = ::read(descriptor, buffer, sizeof(buffer));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            throwReadFailure("Could not read", path, errno);
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace tramelo
