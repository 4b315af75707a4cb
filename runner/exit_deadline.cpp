#include "runner/exit_deadline.h"

#include <cstdlib>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace tramelo
{

void endProcessAfter(std::chrono::milliseconds limit, int exitCode)
{
    // Detached: a process that ends in time ends it with it. Past the limit
    // nothing may wait on the stuck thread: no static destructor, no handler.
    try
    {
        std::thread([limit, exitCode] {
            std::this_thread::sleep_for(limit);
            // A plain write: a module stuck in its unload may hold stderr's lock.
            static constexpr char notice[] = "tramelo: the program's last steps did not end in time; it ends without them\n";
            [[maybe_unused]] const auto written = ::write(STDERR_FILENO, notice, sizeof(notice) - 1);
            std::_Exit(exitCode);
        }).detach();
    }
    catch (const std::system_error&)
    {
        // No thread to keep the time (the system gives none): the last steps
        // go on without a deadline rather than the program aborting here.
    }
}

} // namespace tramelo
