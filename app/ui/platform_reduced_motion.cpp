#include "app/ui/platform_reduced_motion.h"

#include "app/ui/media_settings.h"

namespace tramelo::ui
{
namespace
{
juce::File findOnPath(const juce::String& program)
{
    for (const auto& dir : juce::StringArray::fromTokens(juce::SystemStats::getEnvironmentVariable("PATH", {}), ":", {}))
        if (dir.isNotEmpty())
            if (const auto f = juce::File(dir).getChildFile(program); f.existsAsFile())
                return f;
    return {};
}
} // namespace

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
        if (arguments.isEmpty())
            return std::nullopt;
        // Only an installed program, by its full path; never through a shell.
        const auto program = findOnPath(arguments[0]);
        if (program == juce::File())
            return std::nullopt;
        auto argv = arguments;
        argv.set(0, program.getFullPathName());
        juce::ChildProcess child;
        if (! child.start(argv, juce::ChildProcess::wantStdOut))
            return std::nullopt;
        if (! child.waitForProcessToFinish(timeout))
        {
            child.kill();
            return std::nullopt;
        }
        if (child.getExitCode() != 0)
            return std::nullopt;
        return child.readAllProcessOutput();
    };
}

} // namespace tramelo::ui
