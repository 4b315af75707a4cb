#pragma once

#include "embedding/async/task.h"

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
    std::optional<int> returnCode;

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

    // Blocks the calling thread: for worker jobs.
    static MediaSession executeWithArgumentsNow(std::vector<std::string> arguments,
                                                std::chrono::milliseconds timeout = defaultTimeout);
    // The same on a worker thread, settling on the message thread.
    static async::Task<MediaSession> executeWithArguments(std::vector<std::string> arguments,
                                                          std::chrono::milliseconds timeout = defaultTimeout);

    // Tests replace the tool (the arguments as the tool would get them,
    // "-nostdin" included). An empty function restores the real tool.
    using Tool = std::function<MediaSession(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout)>;
    static void replaceToolForTesting(Tool tool);
};

// The input argument for a source file: "file:" and its absolute path when it
// is an existing local regular file; none otherwise. "file:" keeps names such
// as "concat:..." or "http://..." from being read as protocols.
std::optional<std::string> mediaInputArgument(const std::filesystem::path& path);

} // namespace tramelo
