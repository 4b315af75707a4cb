#include "app/core/platform_paths.h"
#include "app/helpers/telemetry/app_update_prompt_service.h"
#include "app/main/framework_error.h"
#include "app/ui/platform_reduced_motion.h"
#include "app/ui/platform_text_scale.h"
#include "app/ui/typeface_setup.h"
#include "app/widgets/asset_image.h"
#include "embedding/async/juce_scheduler.h"
#include "embedding/async/run_detached.h"
#include "embedding/async/when_all.h"
#include "runner/command_line.h"
#include "runner/component_map_probe.h"
#include "runner/engine_host_window.h"
#include "runner/exit_deadline.h"
#include "runner/file_association.h"
#include "runner/quit_sequence.h"
#include "runner/single_instance.h"
#include "runner/termination_signals.h"
#include "runner/x_event_pump.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "embedding/debug_output.h"
#include "embedding/installed_program.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace
{
// Taken from main's own argv: JUCE's copy does not check the bytes are UTF-8.
std::vector<std::string> processArguments;
// Where the first instance listens; none when the private folder is unusable.
std::optional<std::filesystem::path> instanceSocket;
// This start's turn among starts at once, held until it listens there itself.
std::unique_ptr<tramelo::SingleInstance::StartTurn> startTurn;

// The link or the bundle this start was given; a path made absolute, since
// another program with another working folder may open it.
tramelo::InstanceMessage startMessage()
{
    using Kind = tramelo::InstanceMessage::Kind;
    if (auto url = tramelo::initialTrameloUrl(processArguments); ! url.empty())
        return { Kind::url, std::move(url) };
    if (const auto path = tramelo::initialProjectPath(processArguments); ! path.empty())
    {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(path, error);
        return { Kind::path, error ? path : absolute.string() };
    }
    return {};
}

tramelo::async::Task<void> installTypeface()
{
    co_await tramelo::ui::TypefaceSetup::installInBackground();
}

class TrameloApplication final : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "tramelo"; }
    const juce::String getApplicationVersion() override { return tramelo::AppUpdatePromptService::buildVersion(); }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        auto projectPath = tramelo::initialProjectPath(processArguments);

        scheduler = std::make_unique<tramelo::async::JuceScheduler>();
        tramelo::async::Scheduler::install(scheduler.get());
        // What the first frame follows, read in the background while start-up
        // goes on: the desktop's own "reduce animations" choice (then followed
        // as it changes), the typeface from the font files, and the shipped
        // images the first screens draw.
        reducedMotion = tramelo::ui::PlatformReducedMotion::follow();
        auto firstFrameSettings = tramelo::async::whenAll({ reducedMotion->firstAnswer(), installTypeface(), tramelo::widgets::AssetImage::preloadInBackground() });

        // In the background: nothing before the window needs it, and the
        // database tools it may run can take seconds.
        if (const auto locations = tramelo::FileAssociationLocations::forCurrentUser())
        {
            try
            {
                scheduler->runInBackground("file association", [where = *locations] {
                    tramelo::registerFileAssociation(where, tramelo::runAssociationToolIfPresent);
                });
            }
            catch (const std::system_error& refused)
            {
                // No worker (the system gives no thread): the last start's association stays.
                tramelo::writeDebugLine("file association: ", refused.what());
            }
        }
        // The desktop's text scale arrives after the first frames; views lay out anew then.
        tramelo::ui::PlatformTextScale::refreshInBackground();
        terminationSignals = std::make_unique<tramelo::TerminationSignals>([this] { systemRequestedQuit(); });

        window = std::make_unique<tramelo::EngineHostWindow>(std::move(projectPath), tramelo::initialTrameloUrl(processArguments), std::move(firstFrameSettings));
        if (window->getPeer() == nullptr || window->getPeer()->getNativeHandle() == nullptr)
        {
            // No display to open the window on: end at once rather than run
            // without one, saying where it looked (JUCE reads no DISPLAY as ":0.0").
            const char* display = std::getenv("DISPLAY");
            tramelo::writeDebugLine("tramelo: ", std::string("no window could be opened on the X display \"")
                                                     + (display != nullptr && *display != '\0' ? display : ":0.0") + "\"");
            window.reset();
            setApplicationReturnValue(1);
            quit();
            return;
        }
        xEventPump = std::make_unique<tramelo::XEventPump>();
        tramelo::async::runDetached(listenForLaterStarts());
        componentMap = tramelo::ComponentMapProbe::startIfProbing();
    }

    void shutdown() override
    {
        instance.reset();
        componentMap.reset();
        window.reset();
        xEventPump.reset();
        terminationSignals.reset();
        // Before the scheduler its changes are posted to.
        reducedMotion.reset();
        // Their owners are gone: a worker still waiting for a media tool (a
        // waveform, an import's conversion) would otherwise hold the
        // scheduler's end below for the tool's whole time-out.
        tramelo::endChildProgramsForExit();
        // Uninstalls itself only after its workers stopped, so their last
        // completions still reach it rather than a fallback scheduler.
        scheduler.reset();
        // A plug-in module that hangs as JUCE unloads it must not keep the
        // program alive once its window is gone.
        tramelo::endProcessAfter(tramelo::exitDeadline, getApplicationReturnValue());
    }

    // The close button, SIGTERM and the session's end all come here: the
    // editors' pending saves are written before anything shuts down.
    void systemRequestedQuit() override { quitSequence.request(); }

    // Exceptions that escape a JUCE callback (when JUCE is built to catch them).
    void unhandledException(const std::exception* error, const juce::String& sourceFile, int lineNumber) override
    {
        const auto captured = std::make_exception_ptr(std::runtime_error(error != nullptr ? error->what() : "unknown exception"));
        tramelo::reportFrameworkError({ captured, "juce", "at " + sourceFile.toStdString() + ":" + std::to_string(lineNumber) });
    }

private:
    // Later starts hand their link or bundle to this window; without the
    // socket the program still runs, only as one of several. The socket is
    // made on a worker and taken here, unless the program is already ending.
    tramelo::async::Task<void> listenForLaterStarts()
    {
        if (! instanceSocket.has_value())
            co_return;
        auto listening = tramelo::SingleInstance::listenInBackground(
            *instanceSocket,
            [this](tramelo::InstanceMessage message) {
                if (window == nullptr)
                    return;
                if (message.kind == tramelo::InstanceMessage::Kind::url)
                    window->getOpenFileChannel().openUrl(message.text);
                else if (message.kind == tramelo::InstanceMessage::Kind::path)
                    window->getOpenFileChannel().openPath(message.text);
                window->toFront(true);
            },
            std::move(startTurn));
        try
        {
            auto listener = co_await listening;
            if (window != nullptr)
                instance = std::move(listener);
        }
        catch (const std::exception& error)
        {
            tramelo::writeDebugLine("single instance: ", error.what());
        }
    }

    // After the pending saves: the application is taken down while the loop
    // still turns, since its last steps (the engine's shutdown over its
    // channel, the completions of open routes and of worker jobs) are posted
    // turns that a stopped loop would drop. The loop stops once they have
    // run, or at the limit.
    void takeDownAndQuit()
    {
        instance.reset();
        componentMap.reset();
        window.reset();
        quitOnceSettled(juce::Time::getMillisecondCounter() + settleLimitMs);
    }

    void quitOnceSettled(juce::uint32 deadline)
    {
        juce::MessageManager::callAsync([this, deadline] {
            if (scheduler != nullptr && scheduler->hasWorkInFlight() && juce::Time::getMillisecondCounter() < deadline)
                quitOnceSettled(deadline);
            else
                quit();
        });
    }

    static constexpr juce::uint32 settleLimitMs = 2000;
    tramelo::QuitSequence quitSequence { [this] { takeDownAndQuit(); } };
    std::shared_ptr<tramelo::SingleInstance> instance;
    std::unique_ptr<tramelo::async::JuceScheduler> scheduler;
    std::unique_ptr<tramelo::TerminationSignals> terminationSignals;
    std::unique_ptr<tramelo::ui::PlatformReducedMotion::Follower> reducedMotion;
    std::unique_ptr<tramelo::EngineHostWindow> window;
    std::unique_ptr<tramelo::ComponentMapProbe> componentMap;
    std::unique_ptr<tramelo::XEventPump> xEventPump;
};

juce::JUCEApplicationBase* createApplication()
{
    return new TrameloApplication();
}
} // namespace

int main(int argc, char* argv[])
{
    tramelo::platform_paths::dropRelativeFolderVariables();
    // Under a file size limit a write past it fails as on a full disk; the
    // signal would end the program at once, with everything not yet saved.
    std::signal(SIGXFSZ, SIG_IGN);
    processArguments = tramelo::commandLineArgumentsUtf8(argc, argv);
    // Settings, the account's store and the library all live under the home:
    // without one the start ends here, clearly, not at the first folder asked for.
    try
    {
        (void) tramelo::platform_paths::homeDirectory();
    }
    catch (const std::exception& error)
    {
        std::fprintf(stderr, "tramelo: %s\n", error.what());
        return 1;
    }
    try
    {
        instanceSocket = tramelo::SingleInstance::socketPath();
    }
    catch (const std::exception& error)
    {
        tramelo::writeDebugLine("single instance: ", error.what());
    }
    if (instanceSocket.has_value())
    {
        using Turn = tramelo::SingleInstance::StartTurn;
        startTurn = std::make_unique<Turn>(*instanceSocket, Turn::turnLimit);
        if (startTurn->outcome() == Turn::Outcome::gaveUp)
            std::fputs("tramelo: another start of the program did not get ready in time; this one starts on its own\n", stderr);
        switch (tramelo::SingleInstance::sendToRunningInstance(*instanceSocket, startMessage()))
        {
            case tramelo::SingleInstance::Delivery::delivered: return 0;
            case tramelo::SingleInstance::Delivery::refused:
                std::fputs("tramelo: the running program refused this start's link or file\n", stderr);
                return 1;
            case tramelo::SingleInstance::Delivery::noInstance: break;
        }
    }
    juce::JUCEApplicationBase::createInstance = &createApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
