#include "app/main/framework_error.h"
#include "app/ui/platform_reduced_motion.h"
#include "app/ui/typeface_setup.h"
#include "embedding/async/juce_scheduler.h"
#include "runner/command_line.h"
#include "runner/engine_host_window.h"
#include "runner/file_association.h"
#include "runner/termination_signals.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

namespace
{
// Taken from main's own argv: JUCE's copy does not check the bytes are UTF-8.
std::vector<std::string> processArguments;

class TrameloApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "tramelo"; }
    const juce::String getApplicationVersion() override { return "0.1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        auto projectPath = tramelo::initialProjectPath(processArguments);

        scheduler = std::make_unique<tramelo::async::JuceScheduler>();
        tramelo::async::Scheduler::install(scheduler.get());

        // In the background: nothing before the window needs it, and the
        // database tools it may run can take seconds.
        if (const auto locations = tramelo::FileAssociationLocations::forCurrentUser())
            scheduler->runInBackground("file association", [where = *locations] {
                tramelo::registerFileAssociation(where, tramelo::runAssociationToolIfPresent);
            });
        tramelo::ui::TypefaceSetup::install();
        // The desktop's own "reduce animations" choice, read once (bounded by a short time-out).
        tramelo::ui::PlatformReducedMotion::applyToMediaSettings();
        terminationSignals = std::make_unique<tramelo::TerminationSignals>([this] { systemRequestedQuit(); });

        window = std::make_unique<tramelo::EngineHostWindow>(std::move(projectPath));
        if (window->getPeer() == nullptr || window->getPeer()->getNativeHandle() == nullptr)
        {
            // No display to open the window on: end at once rather than run without one.
            window.reset();
            setApplicationReturnValue(1);
            quit();
        }
    }

    void shutdown() override
    {
        window.reset();
        terminationSignals.reset();
        // Uninstalls itself only after its workers stopped, so their last
        // completions still reach it rather than a fallback scheduler.
        scheduler.reset();
    }

    // Exceptions that escape a JUCE callback (when JUCE is built to catch them).
    void unhandledException(const std::exception* error, const juce::String& sourceFile, int lineNumber) override
    {
        const auto captured = std::make_exception_ptr(std::runtime_error(error != nullptr ? error->what() : "unknown exception"));
        tramelo::reportFrameworkError({ captured, "juce", "at " + sourceFile.toStdString() + ":" + std::to_string(lineNumber) });
    }

private:
    std::unique_ptr<tramelo::async::JuceScheduler> scheduler;
    std::unique_ptr<tramelo::TerminationSignals> terminationSignals;
    std::unique_ptr<tramelo::EngineHostWindow> window;
};

juce::JUCEApplicationBase* createApplication()
{
    return new TrameloApplication();
}
} // namespace

int main(int argc, char* argv[])
{
    processArguments = tramelo::commandLineArgumentsUtf8(argc, argv);
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
