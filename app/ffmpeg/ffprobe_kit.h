#pragma once

#include "app/ffmpeg/ffmpeg_kit.h"
#include "embedding/media_tool_input.h"

#include <chrono>
#include <string>
#include <vector>

namespace tramelo
{

// Runs "ffprobe", found like FFmpegKit's tool and with its rules (argument
// vector, time-out, a checked input read through its descriptor), and keeps
// what it prints in the session's output. At most four probes run at once: a
// sample folder opened in the browser asks for dozens of durations together.
class FFprobeKit
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout { std::chrono::seconds(30) };
    static constexpr int maxConcurrentRuns = 4;

    // Blocks the calling thread. The tool gets beforeInput, then the input's
    // own arguments.
    static MediaSession executeOnInputNow(const MediaToolInput& input, const std::vector<std::string>& beforeInput,
                                          std::chrono::milliseconds timeout = defaultTimeout);
    // The same on a worker thread, settling on the message thread; call it on
    // the message thread. The input stays open until the run ends.
    static async::Task<MediaSession> executeOnInput(MediaToolInput input, std::vector<std::string> beforeInput,
                                                    std::chrono::milliseconds timeout = defaultTimeout);

    // Tests replace the tool as for FFmpegKit; an empty function restores it.
    static void replaceToolForTesting(FFmpegKit::Tool tool);
    // Runs waiting now, and the most that ran at once since the last reset.
    static int runningForTesting();
    static int mostRunningAtOnceForTesting(bool reset);
};

} // namespace tramelo
