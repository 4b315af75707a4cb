// Replaces the C library's file, network and process calls of every test
// executable that uses the probe (this object is linked in only then); each
// forwards to the library's own function.
#include "tests/support/blocking_call_probe.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace
{
// initial-exec: reading them never allocates nor opens anything, not even on
// a thread's first use.
__attribute__((tls_model("initial-exec"))) thread_local tramelo::testing::ScopedBlockingCallWatch* currentWatch = nullptr;
// Set while a call is being recorded: recording must not record itself.
__attribute__((tls_model("initial-exec"))) thread_local bool recording = false;

// The first parameter serves only to deduce the function's type. RTLD_NEXT looks past the object
// that holds this code, so it finds the library's function and not the replacement, which would
// call itself forever.
template <typename Function>
Function next(Function, const char* name) noexcept
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Calls the library's function of the same name, looked up once.
#define TRAMELO_FORWARD(name, ...)                        \
    static const auto forward = next(&::name, #name); \
    return forward(__VA_ARGS__)

// open's mode is there only when the flags ask for one.
mode_t modeArgument(int flags, std::va_list arguments) noexcept
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, unsigned int)) : 0;
}

using Note = tramelo::testing::ScopedBlockingCallWatch;

// The one rename hold; checked without a lock while none is held.
struct RenameHold
{
    // Read without the lock as a quick test; folder and holder are read and written only under the
    // lock.
    std::atomic<bool> active { false };
    std::mutex lock;
    std::condition_variable released;
    std::string folder;
    std::thread::id holder;
};

// Built on first use, so a rename made while other globals are still being constructed already
// finds a working lock.
RenameHold& renameHold()
{
    static RenameHold hold;
    return hold;
}
} // namespace

#if ! defined(TRAMELO_SANITIZED)
extern "C"
{
int open(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const auto mode = modeArgument(flags, arguments);
    va_end(arguments);
    Note::note("open", path);
    // The macro returns from the function, so va_end and the note have to come before it. The mode
    // is passed on in any case, as 0 when the flags ask for none.
    TRAMELO_FORWARD(open, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const auto mode = modeArgument(flags, arguments);
    va_end(arguments);
    // Noted under the same name as open, so a test's expectation holds whichever of the two the
    // caller was built against.
    Note::note("open", path);
    TRAMELO_FORWARD(open64, path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const auto mode = modeArgument(flags, arguments);
    va_end(arguments);
    Note::note("openat", path);
    TRAMELO_FORWARD(openat, folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...)
{
    std::va_list arguments;
    va_start(arguments, flags);
    const auto mode = modeArgument(flags, arguments);
    va_end(arguments);
    Note::note("openat", path);
    TRAMELO_FORWARD(openat64, folder, path, flags, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    Note::note("fopen", path);
    TRAMELO_FORWARD(fopen, path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    Note::note("fopen", path);
    TRAMELO_FORWARD(fopen64, path, mode);
}

int stat(const char* path, struct stat* result) noexcept
{
    Note::note("stat", path);
    TRAMELO_FORWARD(stat, path, result);
}

int stat64(const char* path, struct stat64* result) noexcept
{
    Note::note("stat", path);
    TRAMELO_FORWARD(stat64, path, result);
}

int lstat(const char* path, struct stat* result) noexcept
{
    Note::note("lstat", path);
    TRAMELO_FORWARD(lstat, path, result);
}

int lstat64(const char* path, struct stat64* result) noexcept
{
    Note::note("lstat", path);
    TRAMELO_FORWARD(lstat64, path, result);
}

// An empty path asks about the descriptor itself: no path is looked up.
int fstatat(int folder, const char* path, struct stat* result, int flags) noexcept
{
    if (path[0] != '\0')
        Note::note("fstatat", path);
    TRAMELO_FORWARD(fstatat, folder, path, result, flags);
}

int fstatat64(int folder, const char* path, struct stat64* result, int flags) noexcept
{
    if (path[0] != '\0')
        Note::note("fstatat", path);
    TRAMELO_FORWARD(fstatat64, folder, path, result, flags);
}

int statx(int folder, const char* path, int flags, unsigned int mask, struct statx* result) noexcept
{
    if (path[0] != '\0')
        Note::note("statx", path);
    TRAMELO_FORWARD(statx, folder, path, flags, mask, result);
}

int access(const char* path, int mode) noexcept
{
    Note::note("access", path);
    TRAMELO_FORWARD(access, path, mode);
}

int rename(const char* from, const char* to) noexcept
{
    // The target is noted, not the source, and the hold is judged by it as well.
    Note::note("rename", to);
    // Waits before the library is called, so while the hold lasts the target still has its old
    // content and the source is still in place.
    tramelo::testing::ScopedRenameHold::waitIfHeld(to);
    TRAMELO_FORWARD(rename, from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to) noexcept
{
    Note::note("renameat", to);
    // The target is compared as the text passed in, without resolving it against toFolder, so a
    // relative name does not match a hold on an absolute folder.
    tramelo::testing::ScopedRenameHold::waitIfHeld(to);
    TRAMELO_FORWARD(renameat, fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) noexcept
{
    Note::note("renameat2", to);
    tramelo::testing::ScopedRenameHold::waitIfHeld(to);
    TRAMELO_FORWARD(renameat2, fromFolder, from, toFolder, to, flags);
}

int unlink(const char* path) noexcept
{
    Note::note("unlink", path);
    TRAMELO_FORWARD(unlink, path);
}

int unlinkat(int folder, const char* path, int flags) noexcept
{
    Note::note("unlinkat", path);
    TRAMELO_FORWARD(unlinkat, folder, path, flags);
}

int mkdir(const char* path, mode_t mode) noexcept
{
    Note::note("mkdir", path);
    TRAMELO_FORWARD(mkdir, path, mode);
}

int rmdir(const char* path) noexcept
{
    Note::note("rmdir", path);
    TRAMELO_FORWARD(rmdir, path);
}

DIR* opendir(const char* path)
{
    Note::note("opendir", path);
    TRAMELO_FORWARD(opendir, path);
}

int fsync(int descriptor)
{
    // Only a descriptor is known here, so the record has no path and reads "fsync " with the space
    // at its end.
    Note::note("fsync", "");
    TRAMELO_FORWARD(fsync, descriptor);
}

int fdatasync(int descriptor)
{
    Note::note("fdatasync", "");
    TRAMELO_FORWARD(fdatasync, descriptor);
}

int connect(int socket, const struct sockaddr* address, socklen_t length)
{
    Note::note("connect", "");
    TRAMELO_FORWARD(connect, socket, address, length);
}

int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints, struct addrinfo** result)
{
    // The node may be null, when the caller wants an address to listen on; it is then noted as
    // empty.
    Note::note("getaddrinfo", node != nullptr ? node : "");
    TRAMELO_FORWARD(getaddrinfo, node, service, hints, result);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
                char* const arguments[], char* const environment[])
{
    Note::note("posix_spawn", path);
    TRAMELO_FORWARD(posix_spawn, pid, path, actions, attributes, arguments, environment);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions, const posix_spawnattr_t* attributes,
                 char* const arguments[], char* const environment[])
{
    Note::note("posix_spawnp", file);
    TRAMELO_FORWARD(posix_spawnp, pid, file, actions, attributes, arguments, environment);
}

pid_t fork() noexcept
{
    Note::note("fork", "");
    TRAMELO_FORWARD(fork);
}
}
#endif

namespace tramelo::testing
{

// Watches on one thread form a chain through outer. Only the innermost records, and calls on other
// threads do not reach it.
ScopedBlockingCallWatch::ScopedBlockingCallWatch() noexcept : outer(currentWatch)
{
    currentWatch = this;
}

ScopedBlockingCallWatch::~ScopedBlockingCallWatch()
{
    // Puts the enclosing watch back, so watches must end in reverse order and on the thread that
    // made them.
    currentWatch = outer;
}

// Under the sanitizers the replacements above are not built and note nothing, so an empty record
// proves nothing there; a test has to ask first.
bool ScopedBlockingCallWatch::available() noexcept
{
#if defined(TRAMELO_SANITIZED)
    return false;
#else
    return true;
#endif
}

void ScopedBlockingCallWatch::note(const char* call, const char* what) noexcept
{
    auto* watch = currentWatch;
    if (watch == nullptr || recording)
        return;
    // Building the text allocates, and a replaced call made on the way would come back here; the
    // flag makes that inner call return at once.
    recording = true;
    try
    {
        // One entry is the call, a space and its subject: "open" with "/tmp/a" gives "open
        // /tmp/a", and a null subject counts as empty.
        watch->recorded.push_back(std::string(call) + " " + (what != nullptr ? what : ""));
    }
    catch (...)
    {
        // Out of memory: the call goes unrecorded rather than failing.
    }
    // Stands after the catch so that both ways reach it; left set, it would silence the thread's
    // later calls.
    recording = false;
}

ScopedRenameHold::ScopedRenameHold(std::string folder)
{
    auto& hold = renameHold();
    const std::lock_guard<std::mutex> held(hold.lock);
    hold.folder = std::move(folder);
    // The thread that makes the hold is exempt, so a test can still rename inside the folder while
    // others wait.
    hold.holder = std::this_thread::get_id();
    // There is one hold for the whole process, so a second one would overwrite the folder and
    // holder of the first; holds must not overlap.
    hold.active.store(true);
}

ScopedRenameHold::~ScopedRenameHold()
{
    auto& hold = renameHold();
    {
        // Cleared under the lock: otherwise a waiter could find the hold active, miss the
        // notification and then sleep with nobody left to wake it.
        const std::lock_guard<std::mutex> held(hold.lock);
        hold.active.store(false);
    }
    // Several threads may be waiting, so all are woken, and after the lock is given up so that
    // they can take it at once.
    hold.released.notify_all();
}

void ScopedRenameHold::waitIfHeld(const char* to) noexcept
{
    auto& hold = renameHold();
    // With no hold active, a rename costs one atomic read and takes no lock.
    if (! hold.active.load() || to == nullptr)
        return;
    std::unique_lock<std::mutex> held(hold.lock);
    hold.released.wait(held, [&] {
        // Goes on when the hold has ended, on the holder's own thread, or when the target's text
        // does not begin with the folder. With "/lib/take" held, "/lib/take/a" waits and
        // "/lib/other" passes; a target shorter than the folder passes too, as substr stops at its
        // end. An empty folder holds back every other thread's renames.
        return ! hold.active.load() || hold.holder == std::this_thread::get_id()
            || std::string_view(to).substr(0, hold.folder.size()) != hold.folder;
    });
}

} // namespace tramelo::testing
