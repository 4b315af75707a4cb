#include "runner/exit_deadline.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace tramelo
{

void endProcessAfter(std::chrono::milliseconds limit, int exitCode)
{
    // Detached: a process that ends in time ends it with it. Past the limit
    // nothing may wait on the stuck thread: no static destructor, no handler.
    std::thread([limit, exitCode] {
        std::this_thread::sleep_for(limit);
        std::fputs("tramelo: the program's last steps did not end in time; it ends without them\n", stderr);
        std::_Exit(exitCode);
    }).detach();
}

} // namespace tramelo
