#include "embedding/installed_program.h"

#include "embedding/async/cancellation_source.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tramelo
{
namespace
{
using async::CancellationToken;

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

struct FileDescriptor
{
    int fd = -1;
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) : fd(descriptor) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

struct SpawnActions
{
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

struct SpawnAttributes
{
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
};

void recordStatus(ChildProgramRun& run, int status)
{
    run.finishedInTime = true;
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.terminatingSignal = WTERMSIG(status);
}

// Reads what is there without blocking, handing each read on; false once the
// write end is closed.
template <typename Sink>
bool drain(int fd, Sink&& sink)
{
    char buffer[16384];
    for (;;)
    {
        const auto count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
        {
            sink(std::string_view(buffer, static_cast<std::size_t>(count)));
            continue;
        }
        if (count == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

bool exceedsLimit(const std::optional<ChildOutputLimit>& limit) noexcept
{
    if (! limit.has_value())
        return false;
    struct stat info {};
    return ::stat(limit->file.c_str(), &info) == 0 && static_cast<std::uintmax_t>(info.st_size) > limit->maxBytes;
}

// How often a watched output file is measured: at the media tool's decode
// speed this lets it write a few megabytes past the limit at most.
constexpr long long outputLimitPollMs = 10;

// Fired by endChildProgramsForExit. Never destroyed: workers may still be
// running children while the process's static objects go.
async::CancellationSource& programEnding()
{
    static auto* const ending = new async::CancellationSource();
    return *ending;
}

// A child started as the leader of a process group of its own is ended with
// the whole group: a tool behind a wrapper script that starts it without exec
// would otherwise go on decoding, and outlive the program, once the script is
// killed. The group still exists while the unreaped leader does. The leader
// is killed by its id too: one that moved itself to another group is no
// longer reached through its own, and the wait below would never end.
void killAndReap(pid_t pid, bool wholeGroup = true) noexcept
{
    int status = 0;
    if (wholeGroup)
        ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Starts the program with its input from /dev/null, its output and error
// output into the given descriptors (-1: /dev/null); the
// inherited descriptor (-1: none) stays open under its number, and no other
// descriptor reaches it. With ownGroup it leads a new process group, which
// killAndReap ends whole. -1 when it could not start.
pid_t spawnChild(const std::string& programPath, const std::vector<std::string>& arguments, int outputDescriptor,
                 int errorDescriptor, int inheritedDescriptor, bool ownGroup = true)
{
    SpawnActions spawn;
    SpawnAttributes attributes;
    if (ownGroup && (posix_spawnattr_setflags(&attributes.attributes, POSIX_SPAWN_SETPGROUP) != 0
                     || posix_spawnattr_setpgroup(&attributes.attributes, 0) != 0))
        return -1;
    posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, outputDescriptor, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (errorDescriptor >= 0)
        posix_spawn_file_actions_adddup2(&spawn.actions, errorDescriptor, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&spawn.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Onto itself: the duplicate loses close-on-exec in the child only, so a
    // program another thread starts meanwhile never inherits it.
    if (inheritedDescriptor != -1)
        posix_spawn_file_actions_adddup2(&spawn.actions, inheritedDescriptor, inheritedDescriptor);
    // Nothing else: code that opens descriptors without close-on-exec (the
    // framework's pipe to its own helper, its file streams) would otherwise
    // hand them to a program started meanwhile, and one that runs for long
    // would keep such a pipe's reader waiting for an end that never comes.
    // Closing a descriptor that is not open is no failure here.
    const int keptUpTo = std::max(inheritedDescriptor, static_cast<int>(STDERR_FILENO));
    for (int fd = STDERR_FILENO + 1; fd < keptUpTo; ++fd)
        posix_spawn_file_actions_addclose(&spawn.actions, fd);
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, keptUpTo + 1);

    std::vector<std::string> argumentStorage { programPath };
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<char*> argumentVector;
    for (auto& argument : argumentStorage)
        argumentVector.push_back(argument.data());
    argumentVector.push_back(nullptr);

    pid_t pid = -1;
    if (::posix_spawn(&pid, programPath.c_str(), &spawn.actions, &attributes.attributes, argumentVector.data(), environ) != 0)
        return -1;
    return pid;
}

// A pipe whose read end (ours, non-blocking so a poll loop can empty it) and
// write end (the child's) are close-on-exec, so a program started by another
// thread at the same moment inherits neither end. Only our end is
// non-blocking: the child's writes must block when the pipe is full.
struct ChildPipe
{
    FileDescriptor readEnd, writeEnd;

    bool open()
    {
        int ends[2] = { -1, -1 };
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return false;
        readEnd.fd = ends[0];
        writeEnd.fd = ends[1];
        return ::fcntl(readEnd.fd, F_SETFL, ::fcntl(readEnd.fd, F_GETFL) | O_NONBLOCK) == 0;
    }
};

ChildProgramRun runChild(const std::string& programPath, const std::vector<std::string>& arguments, int timeoutMs,
                         bool wantOutput, const ChildStreams* streams,
                         const std::optional<ChildOutputLimit>& outputLimit, int inheritedDescriptor, bool ownGroup = true)
{
    ChildProgramRun run;
    if (programPath.empty() || programPath.front() != '/')
        return run;
    // 0 to 2 are the child's standard streams, set below.
    if (inheritedDescriptor != -1 && inheritedDescriptor <= STDERR_FILENO)
        return run;
    const auto ending = programEnding().token();
    const auto cancelled = [streams, &ending] {
        return ending.isCancelled() || (streams != nullptr && streams->cancellation.isCancelled());
    };
    if (cancelled())
    {
        run.cancelled = true;
        return run;
    }

    const bool pipeOutput = wantOutput || streams != nullptr;
    const bool pipeErrors = streams != nullptr;
    ChildPipe output, errors;
    if ((pipeOutput && ! output.open()) || (pipeErrors && ! errors.open()))
        return run;

    // Readable once a cancellation fires, so the wait below wakes at once.
    // Without one a run only the program's end can stop still runs: that end
    // is then seen at the wait's next turn.
    FileDescriptor cancelSignal(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    const bool callerCancels = streams != nullptr && streams->cancellation.canBeCancelled();
    if (cancelSignal.fd < 0 && callerCancels)
        return run;
    const auto wake = [fd = cancelSignal.fd] {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(fd, &one, sizeof one);
    };
    CancellationToken::Registration endingRegistration, cancelRegistration;
    if (cancelSignal.fd >= 0)
        endingRegistration = ending.onCancel(wake);
    if (callerCancels)
        cancelRegistration = streams->cancellation.onCancel(wake);

    const auto pid = spawnChild(programPath, arguments, output.writeEnd.fd, errors.writeEnd.fd, inheritedDescriptor, ownGroup);
    if (pid < 0)
        return run;
    run.started = true;
    output.writeEnd.reset();
    errors.writeEnd.reset();

    const auto sinkFor = [&run, streams](ChildStream stream) {
        return [&run, streams, stream](std::string_view chunk) {
            if (streams != nullptr)
                streams->onChunk(stream, chunk);
            else
                run.output.append(chunk);
        };
    };
    const auto drainBoth = [&] {
        if (output.readEnd.fd >= 0 && ! drain(output.readEnd.fd, sinkFor(ChildStream::output)))
            output.readEnd.reset();
        if (errors.readEnd.fd >= 0 && ! drain(errors.readEnd.fd, sinkFor(ChildStream::error)))
            errors.readEnd.reset();
    };

    // A descriptor that becomes readable when the child ends, so the wait
    // needs no polling; kernels without one fall back to short polls.
    FileDescriptor childEnded(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;)
    {
        int status = 0;
        const auto reaped = ::waitpid(pid, &status, WNOHANG);
        if (reaped == pid)
        {
            recordStatus(run, status);
            break;
        }
        if (reaped < 0 && errno != EINTR)
            break; // reaped elsewhere: nothing is known of how it ended

        if (exceedsLimit(outputLimit))
        {
            killAndReap(pid, ownGroup);
            run.outputLimitExceeded = true;
            return run;
        }
        if (cancelled())
        {
            killAndReap(pid, ownGroup);
            run.cancelled = true;
            return run;
        }
        const auto now = Clock::now();
        if (now >= deadline)
        {
            killAndReap(pid, ownGroup);
            return run;
        }
        const auto remainingMs = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd watched[4];
        nfds_t count = 0;
        for (const int fd : { output.readEnd.fd, errors.readEnd.fd, childEnded.fd, cancelSignal.fd })
            if (fd >= 0)
                watched[count++] = { fd, POLLIN, 0 };
        const long long longestWaitMs = outputLimit.has_value() ? outputLimitPollMs : childEnded.fd >= 0 ? 1000 : 5;
        ::poll(watched, count, static_cast<int>(std::min<long long>(remainingMs, longestWaitMs)));
        drainBoth();
    }
    // What the child wrote just before it ended, short of anything it left
    // running that still holds the pipes.
    drainBoth();
    // It may have written past the limit between the last look and its end.
    run.outputLimitExceeded = exceedsLimit(outputLimit);
    return run;
}
} // namespace

ChildProgramRun runChildProgram(const std::string& programPath, const std::vector<std::string>& arguments,
                                int timeoutMs, bool wantOutput, const std::optional<ChildOutputLimit>& outputLimit,
                                int inheritedDescriptor)
{
    return runChild(programPath, arguments, timeoutMs, wantOutput, nullptr, outputLimit, inheritedDescriptor);
}

ChildProgramRun runChildProgram(const std::string& programPath, const std::vector<std::string>& arguments,
                                int timeoutMs, const ChildStreams& streams,
                                const std::optional<ChildOutputLimit>& outputLimit, int inheritedDescriptor)
{
    if (! streams.onChunk)
        return {};
    return runChild(programPath, arguments, timeoutMs, false, &streams, outputLimit, inheritedDescriptor);
}

void endChildProgramsForExit() noexcept
{
    programEnding().cancel();
}

std::string installedProgramPath(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    const auto program = findOnPath(name);
    return program == juce::File() ? std::string() : program.getFullPathName().toStdString();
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

std::optional<int> runDesktopOpener(const std::vector<std::string>& arguments, int handOverMs)
{
    if (arguments.empty())
        return std::nullopt;
    const auto program = installedProgramPath(arguments.front());
    if (program.empty())
        return std::nullopt;
    // Not a group of its own: what it started in its foreground shares its
    // group, and the opener's end must leave that running.
    const auto run = runChild(program, { arguments.begin() + 1, arguments.end() }, handOverMs, false, nullptr, std::nullopt,
                              -1, false);
    if (! run.started || run.cancelled || run.terminatingSignal != 0)
        return std::nullopt;
    return run.finishedInTime ? run.exitCode : 0;
}

WatchedProgram::WatchedProgram(const std::vector<std::string>& arguments, std::function<void(const std::string& line)> onLineToUse)
    : onLine(std::move(onLineToUse))
{
    // Called on the watching thread: an empty one would end the program there.
    if (! onLine)
        throw std::invalid_argument("A watched program needs its line handler");
    if (arguments.empty() || arguments.front().find('/') != std::string::npos)
        return;
    const auto path = installedProgramPath(arguments.front());
    int stop[2] = { -1, -1 };
    if (path.empty() || ::pipe2(stop, O_CLOEXEC) != 0)
        return;
    stopReadEnd = stop[0];
    stopWriteEnd = stop[1];
    program = std::make_unique<PipedProgram>(path, std::vector<std::string>(arguments.begin() + 1, arguments.end()));
    if (program->started())
        reader = std::thread([this] { readLines(); });
}

WatchedProgram::~WatchedProgram()
{
    if (reader.joinable())
    {
        const char stop = 0;
        while (::write(stopWriteEnd, &stop, 1) < 0 && errno == EINTR) {}
        reader.join();
    }
    program.reset();
    for (const int fd : { stopReadEnd, stopWriteEnd })
        if (fd >= 0)
            ::close(fd);
}

void WatchedProgram::readLines()
{
    std::string pending;
    char buffer[4096];
    // No time-out: the thread sleeps until the program writes, ends or is stopped.
    for (std::size_t count; (count = program->read(buffer, sizeof buffer, -1, stopReadEnd)) > 0;)
    {
        pending.append(buffer, count);
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            onLine(pending.substr(0, end));
    }
}

PipedProgram::PipedProgram(const std::string& programPath, const std::vector<std::string>& arguments, int inheritedDescriptor)
{
    if (programPath.empty() || programPath.front() != '/' || (inheritedDescriptor != -1 && inheritedDescriptor <= STDERR_FILENO))
        return;
    int output[2] = { -1, -1 };
    if (::pipe2(output, O_CLOEXEC) != 0)
        return;
    FileDescriptor writeEnd(output[1]);
    readEnd = output[0];
    pid = spawnChild(programPath, arguments, writeEnd.fd, -1, inheritedDescriptor);
}

PipedProgram::~PipedProgram()
{
    if (pid > 0 && ! reaped)
        killAndReap(pid);
    if (readEnd >= 0)
        ::close(readEnd);
}

std::size_t PipedProgram::read(char* into, std::size_t size, int timeoutMs, int stopDescriptor)
{
    if (pid <= 0 || size == 0)
        return 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd watched[2] = { { readEnd, POLLIN, 0 }, { stopDescriptor, POLLIN, 0 } };
        const int ready = ::poll(watched, stopDescriptor >= 0 ? 2 : 1, timeoutMs < 0 ? -1 : static_cast<int>(std::max<long long>(0, left)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            ended = true;
        if (ready <= 0 || (stopDescriptor >= 0 && watched[1].revents != 0))
            return 0;
        const auto count = ::read(readEnd, into, size);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            ended = true;
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

bool PipedProgram::exitedSuccessfully(int timeoutMs, int stopDescriptor)
{
    if (pid <= 0)
        return false;
    // Its output ended: it is exiting, so a short poll finds it without a thread or descriptor of its own.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    while (! reaped)
    {
        int status = 0;
        const auto found = ::waitpid(pid, &status, WNOHANG);
        if (found == pid)
        {
            reaped = true;
            exitStatus = status;
            break;
        }
        if (found < 0 && errno == ECHILD)
        {
            // Reaped elsewhere: how it ended is not known, and its id may be another's now.
            reaped = true;
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        pollfd stop { stopDescriptor, POLLIN, 0 };
        if (::poll(&stop, stopDescriptor >= 0 ? 1 : 0, 2) > 0)
            return false;
    }
    return WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0;
}

} // namespace tramelo
