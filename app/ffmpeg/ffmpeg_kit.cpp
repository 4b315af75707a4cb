#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"

#include "app/core/platform_paths.h"

#include "embedding/async/completer.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/installed_program.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <deque>
#include <memory>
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

FFmpegKit::Tool& replacedProbe()
{
    static FFmpegKit::Tool tool;
    return tool;
}

std::optional<std::string> bundledTool(const std::string& name)
{
    const auto candidate = juce::File(platform_paths::programFolder().string())
                               .getChildFile("media")
                               .getChildFile("bin")
                               .getChildFile(name);
    if (candidate.existsAsFile() && ::access(candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
        return candidate.getFullPathName().toStdString();
    return std::nullopt;
}

MediaSession runTool(const std::string& name, const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                     const std::optional<ChildOutputLimit>& outputLimit, int inheritedDescriptor, bool wantOutput)
{
    MediaSession session;
    session.toolName = name;
    session.arguments = arguments;
    const auto timeoutMs = static_cast<int>(std::min<std::int64_t>(timeout.count(), 0x7fffffff));
    const auto program = bundledTool(name).value_or(installedProgramPath(name));
    if (program.empty())
    {
        session.logs.push_back(name + " is not installed");
        session.returnCode = 1;
        return session;
    }
    auto run = runChildProgram(program, arguments, timeoutMs, wantOutput, outputLimit, inheritedDescriptor);
    if (! run.started)
        session.logs.push_back("could not start " + program);
    else if (run.outputLimitExceeded)
        session.logs.push_back(name + " was stopped at its output limit");
    else if (! run.finishedInTime)
        session.logs.push_back(name + " did not finish in time");
    session.returnCode = run.started && run.finishedInTime ? run.exitCode : 1;
    session.output = std::move(run.output);
    return session;
}

// Probes waiting for a slot, each woken by the end of an earlier one; touched
// on the message thread only. A slot is marked granted before its waiter
// wakes, so a probe cancelled meanwhile still hands it on.
struct ProbeSlots
{
    struct Waiter
    {
        async::Completer<> turn;
        std::shared_ptr<bool> granted;
    };
    int running = 0;
    int mostAtOnce = 0;
    std::deque<Waiter> waiting;
};

ProbeSlots& probeSlots()
{
    static ProbeSlots slots;
    return slots;
}

async::Task<> acquireProbeSlot(std::shared_ptr<bool> granted)
{
    auto& slots = probeSlots();
    if (slots.running < FFprobeKit::maxConcurrentRuns)
    {
        ++slots.running;
        slots.mostAtOnce = std::max(slots.mostAtOnce, slots.running);
        *granted = true;
        co_return;
    }
    async::Completer<> turn("probe slot", false);
    slots.waiting.push_back({ turn, granted });
    co_await turn.task();
}

void releaseProbeSlot()
{
    auto& slots = probeSlots();
    if (slots.waiting.empty())
    {
        --slots.running;
        return;
    }
    // The slot passes to the next waiter; the count stays.
    auto next = std::move(slots.waiting.front());
    slots.waiting.pop_front();
    *next.granted = true;
    next.turn.complete();
}

// The tool a test put in place, else the real one; never throws.
MediaSession runReplaceable(const std::string& name, const FFmpegKit::Tool& replaced, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout, const std::optional<ChildOutputLimit>& outputLimit,
                            int inheritedDescriptor, bool wantOutput)
{
    FFmpegKit::Tool tool;
    {
        const std::lock_guard lock(toolMutex);
        tool = replaced;
    }
    MediaSession session;
    try
    {
        session = tool ? tool(arguments, timeout, inheritedDescriptor)
                       : runTool(name, arguments, timeout, outputLimit, inheritedDescriptor, wantOutput);
    }
    catch (const std::exception& error)
    {
        session.logs.push_back(error.what());
        session.returnCode = 1;
    }
    session.toolName = name;
    if (! session.returnCode.has_value())
        session.returnCode = 1;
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
    auto session = runReplaceable("ffmpeg", replacedTool(), toolArguments, timeout, outputLimit, inheritedDescriptor, false);
    session.arguments = std::move(arguments);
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

MediaSession FFprobeKit::executeOnInputNow(const MediaToolInput& input, const std::vector<std::string>& beforeInput,
                                           std::chrono::milliseconds timeout)
{
    // The probe has no "-nostdin"; the runner gives it /dev/null as input anyway.
    std::vector<std::string> arguments(beforeInput);
    const auto inputArguments = input.arguments();
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    auto session = runReplaceable("ffprobe", replacedProbe(), arguments, timeout, std::nullopt, input.descriptor(), true);
    session.arguments = std::move(arguments);
    return session;
}

async::Task<MediaSession> FFprobeKit::executeOnInput(MediaToolInput input, std::vector<std::string> beforeInput,
                                                     std::chrono::milliseconds timeout)
{
    struct Release
    {
        std::shared_ptr<bool> granted = std::make_shared<bool>(false);
        ~Release()
        {
            if (*granted)
                releaseProbeSlot();
        }
    } release;
    co_await acquireProbeSlot(release.granted);
    auto shared = std::make_shared<MediaToolInput>(std::move(input));
    auto running = async::runOnWorker("ffprobe", [shared, beforeInput = std::move(beforeInput), timeout] {
        return executeOnInputNow(*shared, beforeInput, timeout);
    });
    co_return co_await running;
}

void FFprobeKit::replaceToolForTesting(FFmpegKit::Tool tool)
{
    const std::lock_guard lock(toolMutex);
    replacedProbe() = std::move(tool);
}

int FFprobeKit::runningForTesting()
{
    return probeSlots().running;
}

int FFprobeKit::mostRunningAtOnceForTesting(bool reset)
{
    auto& slots = probeSlots();
    const auto most = slots.mostAtOnce;
    if (reset)
        slots.mostAtOnce = slots.running;
    return most;
}

} // namespace tramelo
