#pragma once

#include "embedding/async/task.h"
#include "embedding/installed_program.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// One finished run of the media tool. The runner never throws to its
// caller: whatever goes wrong becomes return code 1 and a log line.
struct MediaSession
{
    std::string toolName = "ffmpeg";
    std::vector<std::string> arguments;
    std::vector<std::string> logs;
    std::string output; // standard output, for the tools that answer there (the probe)
    std::optional<int> returnCode;
    // The run was stopped, or its output found too large, at the output limit.
    bool outputLimitExceeded = false;

    bool succeeded() const noexcept { return returnCode == 0; }
};

// Runs "ffmpeg": the one in media/bin beside the executable when present,
// else the one on an absolute PATH entry, always with an argument vector
// (never a shell), "-nostdin" first and a time-out after which the tool is
// killed. Never reads from or writes to the tool's standard input.
class FFmpegKit
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout { std::chrono::minutes(10) };

    // Blocks the calling thread: for worker jobs. With an output limit the tool
    // is killed once that file grows past it, and a run that ends with the
    // file past it counts as exceeded whatever the tool answered. The inherited
    // descriptor (-1 for none) is a checked input the tool reads
    // (MediaToolInput); it must stay open until the call returns.
    static MediaSession executeWithArgumentsNow(std::vector<std::string> arguments,
                                                std::chrono::milliseconds timeout = defaultTimeout,
                                                std::optional<ChildOutputLimit> outputLimit = std::nullopt,
                                                int inheritedDescriptor = -1);
    // The same on a worker thread, settling on the message thread.
    static async::Task<MediaSession> executeWithArguments(std::vector<std::string> arguments,
                                                          std::chrono::milliseconds timeout = defaultTimeout,
                                                          std::optional<ChildOutputLimit> outputLimit = std::nullopt);

    // Tests replace the tool (the arguments as the tool would get them,
    // "-nostdin" included, and the descriptor it would inherit). An empty
    // function restores the real tool.
    using Tool = std::function<MediaSession(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                            int inheritedDescriptor)>;
    static void replaceToolForTesting(Tool tool);
};

} // namespace tramelo
