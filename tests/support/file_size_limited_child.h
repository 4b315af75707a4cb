#pragma once

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tramelo::testing
{

// Runs body in a forked child whose files cannot grow past limit bytes: a
// write there fails, or comes up short, at a chosen byte, as on a disk that
// fills. True when the child ended normally and body answered true.
inline bool passesWithFileSizeLimit(rlim_t limit, const std::function<bool()>& body)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit capped { limit, limit };
        ::setrlimit(RLIMIT_FSIZE, &capped);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace tramelo::testing
