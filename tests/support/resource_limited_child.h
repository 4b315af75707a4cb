#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tramelo::testing
{

// Runs body in a forked child after limit has lowered one of its resource
// limits, so that the system refuses it what the test means it to lack. True
// when the child ended normally and body answered true.
inline bool passesInLimitedChild(const std::function<void()>& limit, const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        limit();
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Files cannot grow past limit bytes: a write there fails, or comes up short,
// at a chosen byte, as on a disk that fills.
inline bool passesWithFileSizeLimit(rlim_t limit, const std::function<bool()>& body)
{
    return passesInLimitedChild(
        [limit] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit capped { limit, limit };
            ::setrlimit(RLIMIT_FSIZE, &capped);
        },
        body);
}

// No new process or thread may start: clone fails as under a low "ulimit -u".
// The limit binds no privileged user, so a root child first becomes nobody.
// The hard limit stays, so that body can lift the limit again.
inline bool passesWithThreadsRefused(const std::function<bool()>& body)
{
    return passesInLimitedChild(
        [] {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
                ::_exit(2);
            rlimit limit {};
            ::getrlimit(RLIMIT_NPROC, &limit);
            limit.rlim_cur = 0;
            ::setrlimit(RLIMIT_NPROC, &limit);
        },
        body);
}

// Lifts a limit lowered in passesWithThreadsRefused's child.
inline void allowNewThreads()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NPROC, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NPROC, &limit);
}

} // namespace tramelo::testing
