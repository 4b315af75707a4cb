#pragma once

#include "embedding/async/cancellation_token.h"
#include "embedding/async/task.h"
#include "embedding/installed_program.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// One finished run of a media tool. The runner never throws to its caller:
// whatever goes wrong becomes return code 1 and a log entry.
struct MediaSession
{
    // What one run keeps of the tool's output, in UTF-16 units over all log
    // entries: a tool stuck in a loop of warnings must not fill the memory.
    static constexpr std::size_t retainedUnits = 1048576;

    std::string toolName = "ffmpeg";
    std::vector<std::string> arguments;
    // The tool's chunks of standard output and error output in arrival order,
    // one entry each, as UTF-8 with malformed bytes replaced; then the
    // runner's own notes (a missing tool, a time-out).
    std::vector<std::string> logs;
    // The same chunks appended; for "ffprobe" its standard output only.
    std::string output;
    std::optional<int> returnCode;
    // The run was stopped, or its output found too large, at the output limit.
    bool outputLimitExceeded = false;
    // The run was stopped because its cancellation fired.
    bool cancelled = false;

    bool succeeded() const noexcept { return returnCode == 0; }

    std::optional<int> getReturnCode() const { return returnCode; }
    const std::string& getOutput() const noexcept { return output; }
    // A copy: a list handed out never changes with the session.
    std::vector<std::string> getLogs() const { return logs; }
};

// Fills a session from a tool's chunks as they arrive: each stream decoded as
// UTF-8 on its own (a character split across two reads stays whole), cut to
// what is left of the session's budget, dropped once it is spent.
class MediaSessionRecorder
{
public:
    MediaSessionRecorder(MediaSession& session, bool errorsInOutput);

    void add(ChildStream stream, std::string_view chunk);
    // A note of the runner's own: a log entry under the same budget.
    void note(std::string_view text);
    // What is left of a character cut off at the end of a stream.
    void finish();

private:
    void keep(std::string text, bool inOutput);

    MediaSession& session;
    bool errorsInOutput;
    std::size_t usedUnits = 0;
    std::string pending[2];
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
    // (MediaToolInput); it must stay open until the call returns. A
    // cancellation kills the tool as the time-out does.
    static MediaSession executeWithArgumentsNow(std::vector<std::string> arguments,
                                                std::chrono::milliseconds timeout = defaultTimeout,
                                                std::optional<ChildOutputLimit> outputLimit = std::nullopt,
                                                int inheritedDescriptor = -1,
                                                async::CancellationToken cancellation = {});
    // The same on a worker thread, settling on the message thread.
    static async::Task<MediaSession> executeWithArguments(std::vector<std::string> arguments,
                                                          std::chrono::milliseconds timeout = defaultTimeout,
                                                          std::optional<ChildOutputLimit> outputLimit = std::nullopt,
                                                          async::CancellationToken cancellation = {});

    // The program a run starts (media/bin, else PATH, else a test's
    // replacement path); empty when there is none. For a caller that pipes
    // the tool's output itself (PipedProgram).
    static std::string toolPath();

    // Tests replace ffmpeg (the arguments as the tool would get them,
    // "-nostdin" included, and the descriptor it would inherit). An empty
    // function restores the real tool.
    using Tool = std::function<MediaSession(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout,
                                            int inheritedDescriptor)>;
    static void replaceToolForTesting(Tool tool);
    // Tests run another program as the named tool ("ffmpeg" or "ffprobe")
    // through the real pipes; an empty path restores the lookup.
    static void replaceToolPathForTesting(const std::string& toolName, std::filesystem::path program);
};

} // namespace tramelo
