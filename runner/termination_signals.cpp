#include "runner/termination_signals.h"

#include "embedding/common/required_services.h"

#include <csignal>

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
} // namespace

TerminationSignals::TerminationSignals(std::function<void()> callback)
    : onTerminate(requiredTerminateCallback(std::move(callback))), forwarded({ SIGTERM, SIGINT }, [this](int) { onTerminate(); })
{
}

} // namespace tramelo
