#include "tests/app/core/refused_locks.h"

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <sys/file.h>

namespace
{
std::atomic<int> lockRefusal { 0 };

using Flock = int (*)(int, int);

Flock resolveRealFlock() { return reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock")); }

// Looked up as the binary loads: a child forked from a test with threads
// must not be the first to ask the loader.
const Flock realFlock = resolveRealFlock();
} // namespace

// This binary's flock: the C library's, unless a test stands for a
// filesystem that cannot lock.
extern "C" int flock(int fd, int operation) noexcept
{
    static const Flock real = realFlock != nullptr ? realFlock : resolveRealFlock();
    if (const int refusal = lockRefusal.load(); refusal != 0 && (operation & LOCK_UN) == 0)
    {
        errno = refusal;
        return -1;
    }
    return real(fd, operation);
}

namespace tramelo::testing
{

LocksRefused::LocksRefused(int error) { lockRefusal = error; }

LocksRefused::~LocksRefused() { lockRefusal = 0; }

} // namespace tramelo::testing
