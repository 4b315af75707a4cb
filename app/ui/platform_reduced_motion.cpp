#include "app/ui/platform_reduced_motion.h"

#include "embedding/installed_program.h"
#include "app/ui/media_settings.h"

#include <string>
#include <vector>

namespace tramelo::ui
{

std::optional<bool> PlatformReducedMotion::parseAnimationsEnabled(const juce::String& output)
{
    const auto word = output.trim();
    if (word == "true")
        return true;
    if (word == "false")
        return false;
    return std::nullopt;
}

std::optional<bool> PlatformReducedMotion::query(const Runner& run)
{
#if JUCE_LINUX
    if (run == nullptr)
        return std::nullopt;
    const auto output = run({ "gsettings", "get", "org.gnome.desktop.interface", "enable-animations" }, timeoutMs);
    if (! output.has_value())
        return std::nullopt;
    if (const auto enabled = parseAnimationsEnabled(*output))
        return ! *enabled;
    return std::nullopt;
#else
    juce::ignoreUnused(run);
    return std::nullopt;
#endif
}

bool PlatformReducedMotion::applyToMediaSettings(const Runner& run)
{
    const auto reduced = query(run);
    if (! reduced.has_value())
        return false;
    MediaSettings::current().disableAnimations = *reduced;
    return true;
}

PlatformReducedMotion::Runner PlatformReducedMotion::systemRunner()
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
