#include "embedding/installed_program.h"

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
        if (candidate.existsAsFile() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }
    return {};
}
} // namespace

ChildProgramRun runChildProgram(const std::string& programPath, const std::vector<std::string>& arguments,
                                int timeoutMs, bool wantOutput)
{
    ChildProgramRun run;
    const auto program = juce::String::fromUTF8(programPath.c_str());
    if (! juce::File::isAbsolutePath(program))
        return run;

    juce::StringArray argumentVector { program };
    for (const auto& argument : arguments)
        argumentVector.add(juce::String::fromUTF8(argument.c_str()));

    juce::ChildProcess process;
    run.started = process.start(argumentVector, wantOutput ? juce::ChildProcess::wantStdOut : 0);
    if (! run.started)
        return run;
    if (! process.waitForProcessToFinish(timeoutMs))
    {
        process.kill();
        return run;
    }
    run.finishedInTime = true;
    run.exitCode = static_cast<int>(process.getExitCode());
    if (wantOutput)
        run.output = process.readAllProcessOutput().toStdString();
    return run;
}

std::optional<std::string> runInstalledProgram(const std::vector<std::string>& arguments, int timeoutMs, bool wantOutput)
{
    // A name with a slash would be a path of its own, not an installed program.
    if (arguments.empty() || arguments.front().empty() || arguments.front().find('/') != std::string::npos)
        return std::nullopt;

    const auto program = findOnPath(arguments.front());
    if (program == juce::File())
        return std::nullopt;

    const auto run = runChildProgram(program.getFullPathName().toStdString(),
                                     { arguments.begin() + 1, arguments.end() }, timeoutMs, wantOutput);
    if (! run.finishedInTime || run.exitCode != 0)
        return std::nullopt;
    return run.output;
}

} // namespace tramelo
