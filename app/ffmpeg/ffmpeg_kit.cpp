#include "app/ffmpeg/ffmpeg_kit.h"

#include "app/core/platform_paths.h"

#include "embedding/async/run_on_worker.h"
#include "embedding/installed_program.h"

#include <juce_core/juce_core.h>

#include <mutex>
#include <system_error>
#include <unistd.h>

namespace tramelo
{
namespace
{
std::mutex toolMutex;
FFmpegKit::Tool& replacedTool()
{
    static FFmpegKit::Tool tool;
    return tool;
}

std::optional<std::string> bundledTool()
{
    const auto candidate = juce::File(platform_paths::programFolder().string())
                               .getChildFile("media")
                               .getChildFile("bin")
                               .getChildFile("ffmpeg");
    if (candidate.existsAsFile() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
        return candidate.getFullPathName().toStdString();
    return std::nullopt;
}

MediaSession runTool(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                     const std::optional<ChildOutputLimit>& outputLimit, int inheritedDescriptor)
{
    MediaSession session;
    session.arguments = arguments;
    const auto timeoutMs = static_cast<int>(std::min<std::int64_t>(timeout.count(), 0x7fffffff));
    const auto program = bundledTool().value_or(installedProgramPath("ffmpeg"));
    if (program.empty())
    {
        session.logs.push_back("ffmpeg is not installed");
        session.returnCode = 1;
        return session;
    }
    const auto run = runChildProgram(program, arguments, timeoutMs, false, outputLimit, inheritedDescriptor);
    if (! run.started)
        session.logs.push_back("could not start " + program);
    else if (run.outputLimitExceeded)
        session.logs.push_back("ffmpeg was stopped at its output limit");
    else if (! run.finishedInTime)
        session.logs.push_back("ffmpeg did not finish in time");
    session.returnCode = run.started && run.finishedInTime ? run.exitCode : 1;
    return session;
}

bool outputBeyond(const std::optional<ChildOutputLimit>& limit)
{
    if (! limit.has_value())
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(limit->file, error);
    return ! error && size > limit->maxBytes;
}
} // namespace

MediaSession FFmpegKit::executeWithArgumentsNow(std::vector<std::string> arguments, std::chrono::milliseconds timeout,
                                                std::optional<ChildOutputLimit> outputLimit, int inheritedDescriptor)
{
    std::vector<std::string> toolArguments { "-nostdin" };
    toolArguments.insert(toolArguments.end(), arguments.begin(), arguments.end());
    Tool tool;
    {
        const std::lock_guard lock(toolMutex);
        tool = replacedTool();
    }
    MediaSession session;
    try
    {
        session = tool ? tool(toolArguments, timeout, inheritedDescriptor)
                       : runTool(toolArguments, timeout, outputLimit, inheritedDescriptor);
    }
    catch (const std::exception& error)
    {
        session.logs.push_back(error.what());
        session.returnCode = 1;
    }
    session.toolName = "ffmpeg";
    session.arguments = std::move(arguments);
    if (! session.returnCode.has_value())
        session.returnCode = 1;
    session.outputLimitExceeded = session.outputLimitExceeded || outputBeyond(outputLimit);
    return session;
}

async::Task<MediaSession> FFmpegKit::executeWithArguments(std::vector<std::string> arguments,
                                                          std::chrono::milliseconds timeout,
                                                          std::optional<ChildOutputLimit> outputLimit)
{
    return async::runOnWorker("ffmpeg", [arguments = std::move(arguments), timeout, outputLimit]() mutable {
        return executeWithArgumentsNow(std::move(arguments), timeout, outputLimit);
    });
}

void FFmpegKit::replaceToolForTesting(Tool tool)
{
    const std::lock_guard lock(toolMutex);
    replacedTool() = std::move(tool);
}

} // namespace tramelo
