#pragma once

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace tramelo::testing
{

// Held for a test's whole run across every test process of this user: for
// tests that must use one fixed name outside their own process (a folder a
// golden image shows, a name a library picks), so that two suites run side by
// side take turns instead of removing each other's files.
class UserWideLock
{
public:
    explicit UserWideLock(const std::string& name)
    {
        const auto path = "/tmp/" + name + "-" + std::to_string(::getuid()) + ".lock";
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0)
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
            {
            }
    }

    ~UserWideLock()
    {
        if (fd >= 0)
            ::close(fd);
    }

    UserWideLock(const UserWideLock&) = delete;
    UserWideLock& operator=(const UserWideLock&) = delete;

private:
    int fd = -1;
};

} // namespace tramelo::testing
