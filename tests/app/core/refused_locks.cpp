#include "tests/app/core/refused_locks.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/file.h>
#include <sys/vfs.h>

namespace
{
std::atomic<int> lockRefusal { 0 };
std::atomic<long> reportedFilesystem { 0 };

using Flock = int (*)(int, int);
using Fstatfs = int (*)(int, struct statfs*);

// Looked up as the binary loads: a child forked from a test with threads
// must not be the first to ask the loader.
const auto realFlock = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
const auto realFstatfs = reinterpret_cast<Fstatfs>(::dlsym(RTLD_NEXT, "fstatfs"));
} // namespace

// This binary's flock: the C library's, unless a test stands for a
// filesystem that cannot lock.
extern "C" int flock(int fd, int operation) noexcept
{
    if (const int refusal = lockRefusal.load(); refusal != 0 && (operation & LOCK_UN) == 0)
    {
        errno = refusal;
        return -1;
    }
    return realFlock(fd, operation);
}

// The C library's, with the kind of filesystem a test stands for.
extern "C" int fstatfs(int fd, struct statfs* info) noexcept
{
    const int result = realFstatfs(fd, info);
    if (const long kind = reportedFilesystem.load(); result == 0 && kind != 0)
        info->f_type = kind;
    return result;
}

namespace tramelo::testing
{

LocksRefused::LocksRefused(int error, LockingFilesystem where)
{
    constexpr long nfs = 0x6969, ext4 = 0xEF53;
    reportedFilesystem = where == LockingFilesystem::networkShare ? nfs : ext4;
    lockRefusal = error;
}

LocksRefused::~LocksRefused()
{
    lockRefusal = 0;
    reportedFilesystem = 0;
}

} // namespace tramelo::testing
