#include "runner/termination_signals.h"

#include "embedding/common/required_services.h"

#include <csignal>
#include <vector>

namespace tramelo
{

namespace
{
// Checked before the handlers are installed, so a refused watcher never held a signal.
std::function<void()> requiredTerminateCallback(std::function<void()> callback)
{
    requireServices("TerminationSignals", { { static_cast<bool>(callback), "onTerminate" } });
    return callback;
}

// The terminal the program was started from closing ends it as a quit does,
// pending saves written; started under nohup, it lives on as asked.
std::vector<int> terminationSignals()
{
    std::vector<int> signals { SIGTERM, SIGINT };
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN)
        signals.push_back(SIGHUP);
    return signals;
}
} // namespace

TerminationSignals::TerminationSignals(std::function<void()> callback)
    : onTerminate(requiredTerminateCallback(std::move(callback))), forwarded(terminationSignals(), [this](int) { onTerminate(); })
{
}

} // namespace tramelo
