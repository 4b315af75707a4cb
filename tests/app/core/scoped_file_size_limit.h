#pragma once

#include <csignal>
#include <cstdint>

#include <sys/resource.h>

namespace tramelo::testing
{

// A disk that takes no file larger than the limit, for as long as this lives:
// writes past it fail with EFBIG, as a full disk's fail with ENOSPC.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(std::uint64_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &before);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        applied = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, previousHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

    bool isApplied() const noexcept { return applied; }

private:
    rlimit before {};
    void (*previousHandler)(int) = SIG_DFL;
    bool applied = false;
};

} // namespace tramelo::testing
