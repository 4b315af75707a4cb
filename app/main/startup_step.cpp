/*
 * Runs a step as a coroutine and turns its exception into reports, so the awaiting caller sees
 * normal completion. A failure goes to the probe, the debug output, the framework error handler
 * and the recorder, in that order.
 */
#include "app/main/startup_step.h"

#include "app/core/debug_log.h"
#include "app/main/framework_error.h"

namespace tramelo
{

// Taken by value because the coroutine keeps its own copies, which stay valid while the action is
// suspended.
async::Task<void> runStartupStep(std::string name, std::function<async::Task<void>()> action, StartupStepReporting reporting)
{
    std::exception_ptr failure;
    try
    {
        // An empty action counts as success and reports nothing.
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
    // A probe or a record that fails must not stop start-up either.
    const auto tell = [&name](const std::function<void(const std::string&, const std::string&)>& receiver, const std::string& text) {
        try
        {
            if (receiver)
                receiver(name, text);
        }
        catch (...)
        {
            debugPrint("Startup step failure could not be passed on (" + name + ")");
        }
    };

    tell(reporting.probeError, message);
    debugPrint("Startup step failed (" + name + "): " + message);
    reportFrameworkError({ failure, "tramelo.startup", "while running startup step \"" + name + "\"" });
    tell(reporting.recordFailure, message);
}

} // namespace tramelo
