#include "runner/command_line.h"
#include "runner/engine_host_window.h"
#include "runner/file_association.h"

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

        // Before any window exists, so opening a bundle always reaches the program that ran last.
        if (const auto locations = tramelo::FileAssociationLocations::forCurrentUser())
            tramelo::registerFileAssociation(*locations, tramelo::runAssociationToolIfPresent);

        window = std::make_unique<tramelo::EngineHostWindow>(std::move(projectPath));
        if (window->getPeer() == nullptr || window->getPeer()->getNativeHandle() == nullptr)
        {
            // No display to open the window on: end at once rather than run without one.
            window.reset();
            setApplicationReturnValue(1);
            quit();
            return;
        }

        // Until the application reports its first frame, the window shows one
        // loop turn after it was created.
        juce::MessageManager::callAsync([safeWindow = juce::Component::SafePointer<tramelo::EngineHostWindow>(window.get())]
        {
            if (safeWindow != nullptr)
                safeWindow->frameDrawn();
        });
    }

    void shutdown() override { window.reset(); }

private:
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
