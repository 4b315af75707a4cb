/*
 * Asks gsettings for one desktop key through a runner the caller passes in, which keeps the query
 * apart from the launching of the process. The runner's answer is returned as it came, neither
 * trimmed nor parsed.
 */
#include "app/ui/desktop_interface_setting.h"

#include "embedding/installed_program.h"

#include <string>
#include <vector>

namespace tramelo::ui
{

std::optional<juce::String> DesktopInterfaceSetting::read(const Runner& run, const char* key)
{
#if JUCE_LINUX
    // Calling an empty std::function would throw, so a missing runner counts as no answer.
    if (run == nullptr)
        return std::nullopt;
    return run({ "gsettings", "get", "org.gnome.desktop.interface", key }, timeoutMs);
#else
    juce::ignoreUnused(run, key);
    return std::nullopt;
#endif
}

DesktopInterfaceSetting::Runner DesktopInterfaceSetting::systemRunner()
{
    return [](const juce::StringArray& arguments, int timeout) -> std::optional<juce::String>
    {
        std::vector<std::string> argv;
        for (const auto& argument : arguments)
            argv.push_back(argument.toStdString());
        const auto output = runInstalledProgram(argv, timeout, true);
        if (! output.has_value())
            return std::nullopt;
        return juce::String::fromUTF8(output->c_str(), static_cast<int>(output->size()));
    };
}

} // namespace tramelo::ui
