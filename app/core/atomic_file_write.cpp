#include "app/core/atomic_file_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace tramelo
{
namespace
{
[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int error)
{
    throw std::runtime_error(what + " " + path.string() + ": " + std::strerror(error));
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator { std::random_device {}() };
    return std::to_string(generator());
}
} // namespace

void writeFileAtomically(const std::filesystem::path& target, std::string_view contents, mode_t mode)
{
    std::filesystem::path temporary;
    int descriptor = -1;
    for (int attempt = 0; attempt < 16 && descriptor < 0; ++attempt)
    {
        // A fresh name opened exclusively: never follows or reuses someone else's file.
        temporary = target;
        temporary += ".tmp-" + randomSuffix();
        descriptor = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0 && errno != EEXIST)
            fail("Cannot create", temporary, errno);
    }
    if (descriptor < 0)
        fail("Cannot create", temporary, EEXIST);

    auto abandon = [&](const char* what)
    {
        const int error = errno;
        if (descriptor >= 0)
            ::close(descriptor);
        ::unlink(temporary.c_str());
        fail(what, temporary, error);
    };

    // The umask may have narrowed the mode; the caller asked for exactly this.
    if (::fchmod(descriptor, mode) != 0)
        abandon("Cannot set the mode of");

    const char* data = contents.data();
    size_t remaining = contents.size();
    while (remaining > 0)
    {
        const ssize_t written = ::write(descriptor, data, remaining);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            abandon("Cannot write");
        }
        data += written;
        remaining -= static_cast<size_t>(written);
    }

    if (::fsync(descriptor) != 0)
        abandon("Cannot flush");
    if (::close(descriptor) != 0)
    {
        descriptor = -1;
        abandon("Cannot close");
    }
    descriptor = -1;

    if (::rename(temporary.c_str(), target.c_str()) != 0)
        abandon("Cannot replace");
}

} // namespace tramelo
