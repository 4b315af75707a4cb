/*
 * Runs ffmpeg and ffprobe as child processes and turns each run, failed ones too, into a
 * MediaSession. Both kits pass through runReplaceable, which calls a test's function if one is set
 * and runTool otherwise; runTool finds the program, feeds its output through a
 * MediaSessionRecorder and settles the return code. The asynchronous calls put the blocking ones
 * on a worker, and a probe first waits for a slot. toolMutex guards what tests replace, while the
 * probe slots have no lock and must stay on the message thread.
 */
#include "app/ffmpeg/ffmpeg_kit.h"
#include "app/ffmpeg/ffprobe_kit.h"

#include "app/core/platform_paths.h"
#include "app/core/text_units.h"

#include "embedding/async/completer.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/installed_program.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <map>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <unistd.h>

namespace tramelo
{
namespace
{
// Guards the replaced functions and paths below. It is held for a lookup, a copy or an assignment,
// not while a tool runs, so a long run never holds up another.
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

std::map<std::string, std::filesystem::path>& replacedToolPaths()
{
    static std::map<std::string, std::filesystem::path> paths;
    return paths;
}

// A file without execute permission counts as absent, so the search goes on to the installed
// program.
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

// A test's path wins, then media/bin, then the installed program. The lock ends before the disk is
// searched. The result may be empty, which runTool reports as a missing tool.
std::string toolProgram(const std::string& toolName)
{
    {
        const std::lock_guard lock(toolMutex);
        if (const auto found = replacedToolPaths().find(toolName); found != replacedToolPaths().end())
            return found->second.string();
    }
    return bundledTool(toolName).value_or(installedProgramPath(toolName));
}

// Where a character that the next read may complete begins; the size when
// the bytes end on a whole character (or on bytes no read can mend).
std::size_t unfinishedTail(std::string_view bytes) noexcept
{
    // A UTF-8 character has at most four bytes, so the lead byte of an unfinished one is among the
    // last three. For a chunk ending in E2 82, the second step back finds E2, which announces
    // three bytes; two are there, so the result is size - 2.
    for (std::size_t back = 1; back <= std::min<std::size_t>(3, bytes.size()); ++back)
    {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        // An ASCII byte ends the search: continuation bytes after it have no lead byte and can
        // never become a character.
        if (byte < 0x80)
            break;
        if (byte >= 0xC0)
        {
            const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
            return back < length ? bytes.size() - back : bytes.size();
        }
    }
    return bytes.size();
}

MediaSession runTool(const std::string& toolName, const std::vector<std::string>& arguments,
                     std::chrono::milliseconds timeout, const std::optional<ChildOutputLimit>& outputLimit,
                     int inheritedDescriptor, const async::CancellationToken& cancellation)
{
    MediaSession session;
    session.toolName = toolName;
    session.arguments = arguments;
    // The recorder writes into session by reference, so session must outlive it. Error output
    // joins session.output for ffmpeg alone; ffprobe's warnings would spoil the values printed
    // there.
    MediaSessionRecorder recorder(session, toolName == "ffmpeg");
    // Capped before the cast, since a larger count would not fit an int. The cap is about 24.8
    // days in milliseconds.
    const auto timeoutMs = static_cast<int>(std::min<std::int64_t>(timeout.count(), 0x7fffffff));
    const auto program = toolProgram(toolName);
    if (program.empty())
    {
        const auto missing = "Bad state: " + toolName + " was not found in media/bin or on PATH";
        // Added as error output rather than as a note, so for ffmpeg the message also appears in
        // session.output.
        recorder.add(ChildStream::error, missing);
        session.returnCode = 1;
        return session;
    }
    const ChildStreams streams { [&recorder](ChildStream stream, std::string_view chunk) { recorder.add(stream, chunk); },
                                 cancellation };
    const auto run = runChildProgram(program, arguments, timeoutMs, streams, outputLimit, inheritedDescriptor);
    // Comes before the notes, so the remains of a cut-off character are logged ahead of them.
    recorder.finish();
    session.cancelled = run.cancelled;
    // The first case that applies gives the single note, so a cancelled run is not also reported
    // as late.
    if (run.cancelled)
        recorder.note(toolName + " was cancelled");
    else if (! run.started)
        recorder.note("could not start " + program);
    else if (run.outputLimitExceeded)
        recorder.note(toolName + " was stopped at its output limit");
    else if (! run.finishedInTime)
        recorder.note(toolName + " did not finish in time");
    // The exit code means something only for a program that started and ended by itself in time;
    // otherwise the run counts as failed with 1.
    session.returnCode = run.started && run.finishedInTime ? run.exitCode : 1;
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
    // Slots in use, including one handed to a waiter that has not resumed yet.
    int running = 0;
    int mostAtOnce = 0;
    std::deque<Waiter> waiting;
};

ProbeSlots& probeSlots()
{
    static ProbeSlots slots;
    return slots;
}

// The flag is shared with the caller, which uses it to decide whether it has a slot to give back.
async::Task<> acquireProbeSlot(std::shared_ptr<bool> granted)
{
    auto& slots = probeSlots();
    // Waiters exist only while every slot is taken, because a release with a queue keeps the
    // count. A newcomer therefore cannot overtake a waiting probe here.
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

// With four running and one waiting, the count stays at four and the waiter takes over; with
// nobody waiting it falls to three.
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
    // Removed before it is woken, so the queue is already in order if the waiter's code runs at
    // once.
    slots.waiting.pop_front();
    *next.granted = true;
    next.turn.complete();
}

// The tool a test put in place, else the real one; never throws.
MediaSession runReplaceable(const std::string& name, const FFmpegKit::Tool& replaced, const std::vector<std::string>& arguments,
                            std::chrono::milliseconds timeout, const std::optional<ChildOutputLimit>& outputLimit,
                            int inheritedDescriptor, const async::CancellationToken& cancellation)
{
    FFmpegKit::Tool tool;
    {
        const std::lock_guard lock(toolMutex);
        // Copied under the lock and called outside it: a test may replace the function during a
        // run without disturbing the call.
        tool = replaced;
    }
    MediaSession session;
    try
    {
        // A test's function gets neither the output limit nor the cancellation.
        session = tool ? tool(arguments, timeout, inheritedDescriptor)
                       : runTool(name, arguments, timeout, outputLimit, inheritedDescriptor, cancellation);
    }
    catch (const std::exception& error)
    {
        session.logs.push_back(error.what());
        session.returnCode = 1;
    }
    // A session made by a test's function carries the default name "ffmpeg", even for a probe,
    // until it is set here.
    session.toolName = name;
    if (! session.returnCode.has_value())
        session.returnCode = 1;
    return session;
}

// A file of exactly maxBytes is still within the limit. The error is checked first because
// file_size returns the largest possible number on failure, which would look like an overrun when
// no file was written.
bool outputBeyond(const std::optional<ChildOutputLimit>& limit)
{
    if (! limit.has_value())
        return false;
    std::error_code error;
    const auto size = std::filesystem::file_size(limit->file, error);
    return ! error && size > limit->maxBytes;
}
} // namespace

MediaSessionRecorder::MediaSessionRecorder(MediaSession& sessionToFill, bool errorsInOutputToUse)
    : session(sessionToFill), errorsInOutput(errorsInOutputToUse)
{
}

// Each stream has its own carry, so error output arriving between two reads of standard output
// cannot split a character. If one read ends in C3 and the next on that stream starts with A9, the
// first holds C3 back and the second decodes both bytes together.
void MediaSessionRecorder::add(ChildStream stream, std::string_view chunk)
{
    auto& carried = pending[stream == ChildStream::error ? 1 : 0];
    std::string bytes = std::move(carried);
    bytes.append(chunk);
    const auto whole = unfinishedTail(bytes);
    // The tail is saved before the resize cuts it off.
    carried = bytes.substr(whole);
    bytes.resize(whole);
    keep(withMalformedUtf8Replaced(bytes), stream == ChildStream::output || errorsInOutput);
}

void MediaSessionRecorder::note(std::string_view text)
{
    keep(std::string(text), false);
}

// What is still pending can no longer be completed, so it is decoded as malformed. An empty carry
// adds no log entry, and clearing makes a second call harmless.
void MediaSessionRecorder::finish()
{
    for (int index = 0; index < 2; ++index)
    {
        const bool inOutput = index == 0 || errorsInOutput;
        keep(withMalformedUtf8Replaced(pending[index]), inOutput);
        pending[index].clear();
    }
}

void MediaSessionRecorder::keep(std::string text, bool inOutput)
{
    // With 1048570 units used, 6 are left, and "warning" is kept as "warnin". Usage must never
    // pass retainedUnits, or this unsigned subtraction would wrap to a huge budget.
    const auto kept = utf16Prefix(text, MediaSession::retainedUnits - usedUnits);
    if (kept.empty())
        return;
    usedUnits += utf16Length(kept);
    text.resize(kept.size());
    if (inOutput)
        session.output += text;
    // Moved last, because the output above still needs the text.
    session.logs.push_back(std::move(text));
}

MediaSession FFmpegKit::executeWithArgumentsNow(std::vector<std::string> arguments, std::chrono::milliseconds timeout,
                                                std::optional<ChildOutputLimit> outputLimit, int inheritedDescriptor,
                                                async::CancellationToken cancellation)
{
    std::vector<std::string> toolArguments { "-nostdin" };
    toolArguments.insert(toolArguments.end(), arguments.begin(), arguments.end());
    auto session = runReplaceable("ffmpeg", replacedTool(), toolArguments, timeout, outputLimit, inheritedDescriptor, cancellation);
    // The session shows the caller's own arguments, without the added "-nostdin".
    session.arguments = std::move(arguments);
    // The file is measured after the run, so the flag is also right for a replaced tool that wrote
    // too much.
    session.outputLimitExceeded = session.outputLimitExceeded || outputBeyond(outputLimit);
    return session;
}

async::Task<MediaSession> FFmpegKit::executeWithArguments(std::vector<std::string> arguments,
                                                          std::chrono::milliseconds timeout,
                                                          std::optional<ChildOutputLimit> outputLimit,
                                                          async::CancellationToken cancellation)
{
    return async::runOnWorker("ffmpeg", [arguments = std::move(arguments), timeout, outputLimit, cancellation]() mutable {
        return executeWithArgumentsNow(std::move(arguments), timeout, outputLimit, -1, cancellation);
    });
}

// Follows a test's replacement path but not a replacement function, which has no program to name.
std::string FFmpegKit::toolPath()
{
    return toolProgram("ffmpeg");
}

void FFmpegKit::replaceToolForTesting(Tool tool)
{
    const std::lock_guard lock(toolMutex);
    replacedTool() = std::move(tool);
}

void FFmpegKit::replaceToolPathForTesting(const std::string& toolName, std::filesystem::path program)
{
    const std::lock_guard lock(toolMutex);
    if (program.empty())
        replacedToolPaths().erase(toolName);
    else
        replacedToolPaths()[toolName] = std::move(program);
}

MediaSession FFprobeKit::executeOnInputNow(const MediaToolInput& input, const std::vector<std::string>& beforeInput,
                                           std::chrono::milliseconds timeout)
{
    // The probe has no "-nostdin"; the runner gives it /dev/null as input anyway.
    std::vector<std::string> arguments(beforeInput);
    const auto inputArguments = input.arguments();
    arguments.insert(arguments.end(), inputArguments.begin(), inputArguments.end());
    // No output limit and an empty cancellation token: a probe that hangs is ended by its
    // time-out.
    auto session = runReplaceable("ffprobe", replacedProbe(), arguments, timeout, std::nullopt, input.descriptor(), {});
    session.arguments = std::move(arguments);
    return session;
}

async::Task<MediaSession> FFprobeKit::executeOnInput(MediaToolInput input, std::vector<std::string> beforeInput,
                                                     std::chrono::milliseconds timeout)
{
    // Gives the slot back on every way out of the coroutine, exceptions included. It is declared
    // first and so destroyed last; without a granted slot it does nothing, which keeps the count
    // from falling too far.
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
    // The job shares ownership of the input, so the descriptor stays open for the tool even if
    // this coroutine goes away first.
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
    // Restarts from the probes still running, not from zero, since they count towards the next
    // peak. The old peak was read before and is what the caller gets.
    if (reset)
        slots.mostAtOnce = slots.running;
    return most;
}

} // namespace tramelo
