/*
 * Writes a capture through a memory buffer into a file that createNew itself has made. The device
 * and inode noted at creation let removal and renaming check that a path still names that same
 * file. The logical position runs ahead of the descriptor by the buffered bytes, so flush must
 * come before a seek or a direct write. A failed write is remembered and refuses later ones, while
 * an abandoned stream accepts data and drops it.
 */
#include "engine_plugin/engine/capture_file_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tramelo_engine
{

std::unique_ptr<CaptureFileStream> CaptureFileStream::createNew(const juce::File& file)
{
    if (file == juce::File())
        return nullptr;
    // O_EXCL makes the open fail when the name is taken, so an existing file is never opened or
    // overwritten.
    const int descriptor = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0)
        return nullptr;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0)
    {
        // Created but unidentifiable: still ours, since O_EXCL made it.
        ::close(descriptor);
        ::unlink(file.getFullPathName().toRawUTF8());
        return nullptr;
    }
    return std::unique_ptr<CaptureFileStream>(new CaptureFileStream(descriptor, { info.st_dev, info.st_ino, true }));
}

CaptureFileStream::CaptureFileStream(int descriptor, Identity identity)
    : fd(descriptor), created(identity), buffer(static_cast<size_t>(bufferBytes))
{
}

CaptureFileStream::~CaptureFileStream()
{
    flush();
    if (fd >= 0)
        ::close(fd);
}

namespace
{
bool isCreated(const juce::String& path, const CaptureFileStream::Identity& identity)
{
    // lstat looks at the path itself, so a symbolic link pointing to the created file does not
    // match.
    struct stat info {};
    return identity.valid && ::lstat(path.toRawUTF8(), &info) == 0 && info.st_dev == identity.device
        && info.st_ino == identity.inode;
}
} // namespace

bool CaptureFileStream::removeIfCreated(const juce::File& file, const Identity& identity)
{
    const auto path = file.getFullPathName();
    return isCreated(path, identity) && ::unlink(path.toRawUTF8()) == 0;
}

bool CaptureFileStream::renameIfCreated(const juce::File& file, const juce::File& target, const Identity& identity)
{
    const auto path = file.getFullPathName();
    if (! isCreated(path, identity))
        return false;
    // Never over an existing file; a file system without the flag gets a
    // plain rename, which callers give a name no one else picks.
    const auto targetPath = target.getFullPathName();
    const auto* from = path.toRawUTF8();
    const auto* to = targetPath.toRawUTF8();
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;
    // Only EINVAL, the answer to an unsupported flag, leads to the plain rename. An existing
    // target gives EEXIST and the call returns false.
    return errno == EINVAL && ::rename(from, to) == 0;
}

void CaptureFileStream::abandon() noexcept
{
    // Unflushed bytes are forgotten, but those already written stay in the file until it is
    // removed.
    abandoned = true;
    buffered = 0;
}

bool CaptureFileStream::writeOut(const char* data, size_t numBytes)
{
    while (numBytes > 0)
    {
        const auto written = ::write(fd, data, numBytes);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            writeFailed = true;
            return false;
        }
        // The system may take fewer bytes than offered: if 4096 of 10000 are taken, the loop goes
        // on with the remaining 5904.
        data += written;
        numBytes -= static_cast<size_t>(written);
    }
    return true;
}

void CaptureFileStream::flush()
{
    if (abandoned)
        return;
    if (buffered > 0 && fd >= 0)
        writeOut(buffer.get(), buffered);
    // The buffer is emptied even when writing failed; writeFailed then makes the next write return
    // false.
    buffered = 0;
}

bool CaptureFileStream::setPosition(juce::int64 newPosition)
{
    if (newPosition == position)
        return true;
    if (abandoned)
    {
        position = newPosition;
        return true;
    }
    // Buffered bytes belong at the old position and would land at the new one if the seek came
    // first.
    flush();
    if (::lseek(fd, static_cast<off_t>(newPosition), SEEK_SET) < 0)
        return false;
    position = newPosition;
    return true;
}

bool CaptureFileStream::write(const void* data, size_t numBytes)
{
    if (fd < 0 || writeFailed)
        return false;
    if (abandoned)
    {
        position += static_cast<juce::int64>(numBytes);
        return true;
    }
    const auto* bytes = static_cast<const char*>(data);
    // With a 100-byte buffer holding 80, a write of 30 flushes the 80 and buffers the 30, while a
    // write of 100 or more goes directly to the file after the flush, which keeps the bytes in
    // order.
    if (buffered + numBytes > static_cast<size_t>(bufferBytes))
    {
        flush();
        if (numBytes >= static_cast<size_t>(bufferBytes))
        {
            if (! writeOut(bytes, numBytes))
                return false;
            position += static_cast<juce::int64>(numBytes);
            return true;
        }
    }
    std::memcpy(buffer.get() + buffered, bytes, numBytes);
    buffered += numBytes;
    position += static_cast<juce::int64>(numBytes);
    return true;
}

} // namespace tramelo_engine
