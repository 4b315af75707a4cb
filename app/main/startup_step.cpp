#include "app/main/startup_step.h"

#include "app/core/debug_log.h"
#include "app/main/framework_error.h"

namespace tramelo
{

async::Task<void> runStartupStep(std::string name, std::function<async::Task<void>()> action, StartupStepReporting reporting)
{
    std::exception_ptr failure;
    try
    {
        if (action)
            co_await action();
    }
    catch (...)
    {
        failure = std::current_exception();
    }

    if (failure == nullptr)
        co_return;

    const auto message = describeException(failure);
    if (reporting.probeError)
        reporting.probeError(name, message);
    debugPrint("Startup step failed (" + name + "): " + message);
    reportFrameworkError({ failure, "tramelo.startup", "while running startup step \"" + name + "\"" });
    if (reporting.recordFailure)
        reporting.recordFailure(name, message);
}

} // namespace tramelo
