#pragma once

#include <utility>

#include <unistd.h>

namespace tramelo
{

// An open file descriptor, closed when it goes unless released.
class FileHandle
{
public:
    explicit FileHandle(int descriptor) noexcept : fd(descriptor) {}
    ~FileHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const noexcept { return fd; }
    int release() noexcept { return std::exchange(fd, -1); }

private:
    int fd = -1;
};

} // namespace tramelo
