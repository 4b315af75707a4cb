#pragma once

#include "embedding/async/task.h"

#include <functional>
#include <string>

namespace tramelo
{

// How a failed start-up step is told: to the probe (source = step name) and
// recorded by the caller.
struct StartupStepReporting
{
    std::function<void(const std::string& source, const std::string& message)> probeError;
    std::function<void(const std::string& stepName, const std::string& message)> recordFailure;
};

// Runs one isolated start-up step: whatever it throws, at once or after a
// wait, is written to the probe, printed as "Startup step failed (<name>):
// <error>", reported as a framework error of "tramelo.startup" and recorded.
// The returned task never fails, so start-up always goes on.
async::Task<void> runStartupStep(std::string name, std::function<async::Task<void>()> action, StartupStepReporting reporting);

} // namespace tramelo
