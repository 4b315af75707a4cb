/*
 * Resolves a bare program name to a full path by searching PATH, then runs that file as a child
 * process and waits for it. Each refusal or failure on the way, from an unusable name to a
 * non-zero exit code, gives nullopt, so callers cannot tell the causes apart.
 */
#include "app/core/installed_program.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <unistd.h>

namespace tramelo
{
namespace
{
juce::File findOnPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    for (const auto& folder : juce::StringArray::fromTokens(path != nullptr ? path : "", ":", ""))
    {
        if (! juce::File::isAbsolutePath(folder))
            continue;
        const auto candidate = juce::File(folder).getChildFile(juce::String::fromUTF8(program.c_str()));
        // A directory can also pass the X_OK test, so the candidate must be a regular file as
        // well.
        if (candidate.existsAsFile() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}
} // namespace

std::optional<std::string> runInstalledProgram(const std::vector<std::string>& arguments, int timeoutMs, bool wantOutput)
{
    // A name with a slash would be a path of its own, not an installed program.
    if (arguments.empty() || arguments.front().empty() || arguments.front().find('/') != std::string::npos)
        return std::nullopt;

    const auto program = findOnPath(arguments.front());
    if (program == juce::File())
        return std::nullopt;

    // The full path takes the place of the name, so the file found here is the one started; the
    // loop therefore copies from index 1.
    juce::StringArray argumentVector { program.getFullPathName() };
    for (size_t index = 1; index < arguments.size(); ++index)
        argumentVector.add(juce::String::fromUTF8(arguments[index].c_str()));

    juce::ChildProcess process;
    if (! process.start(argumentVector, wantOutput ? juce::ChildProcess::wantStdOut : 0))
        return std::nullopt;
    if (! process.waitForProcessToFinish(timeoutMs))
    {
        process.kill();
        return std::nullopt;
    }
    if (process.getExitCode() != 0)
        return std::nullopt;
    // Without wantOutput, success is an empty string that is present, distinct from nullopt.
    return wantOutput ? process.readAllProcessOutput().toStdString() : std::string();
}

} // namespace tramelo
