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

MediaSession runTool(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)
{
    MediaSession session;
    session.arguments = arguments;
    const auto timeoutMs = static_cast<int>(std::min<std::int64_t>(timeout.count(), 0x7fffffff));
    if (const auto bundled = bundledTool())
    {
        const auto run = runChildProgram(*bundled, arguments, timeoutMs, false);
        if (! run.started)
            session.logs.push_back("could not start " + *bundled);
        else if (! run.finishedInTime)
            session.logs.push_back("ffmpeg did not finish in time");
        session.returnCode = run.started && run.finishedInTime ? run.exitCode : 1;
        return session;
    }
    std::vector<std::string> command { "ffmpeg" };
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto ran = runInstalledProgram(command, timeoutMs, false);
    if (! ran.has_value())
        session.logs.push_back("ffmpeg is not installed, could not start, was late or failed");
    session.returnCode = ran.has_value() ? 0 : 1;
    return session;
}
} // namespace

MediaSession FFmpegKit::executeWithArgumentsNow(std::vector<std::string> arguments, std::chrono::milliseconds timeout)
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
        session = tool ? tool(toolArguments, timeout) : runTool(toolArguments, timeout);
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
    return session;
}

async::Task<MediaSession> FFmpegKit::executeWithArguments(std::vector<std::string> arguments,
                                                          std::chrono::milliseconds timeout)
{
    return async::runOnWorker("ffmpeg", [arguments = std::move(arguments), timeout]() mutable {
        return executeWithArgumentsNow(std::move(arguments), timeout);
    });
}

void FFmpegKit::replaceToolForTesting(Tool tool)
{
    const std::lock_guard lock(toolMutex);
    replacedTool() = std::move(tool);
}

std::optional<std::string> mediaInputArgument(const std::filesystem::path& path)
{
    if (path.empty())
        return std::nullopt;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(path, error);
    if (error || ! std::filesystem::is_regular_file(absolute, error) || error)
        return std::nullopt;
    return "file:" + absolute.lexically_normal().string();
}

} // namespace tramelo
