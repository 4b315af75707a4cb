#pragma once

#include "embedding/async/cancellation_token.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tramelo
{

// What became of a child program.
struct ChildProgramRun
{
    bool started = false;
    bool finishedInTime = false; // false when it was killed at the time-out
    int exitCode = -1;           // its exit status when it exited in time; -1 otherwise
    int terminatingSignal = 0;   // the signal that ended it (a crash, or a kill from outside)
    std::string output;          // its standard output, when asked for
    bool outputLimitExceeded = false; // killed because its output file grew past the limit
    bool cancelled = false;           // killed because its cancellation fired
};

enum class ChildStream
{
    output,
    error
};

// Both streams of a child handed over as they are read, one call per chunk in
// the order they arrived, on the calling thread. A cancellation that fires
// kills the child as the time-out does; a run cancelled before the start never
// starts.
struct ChildStreams
{
    std::function<void(ChildStream stream, std::string_view chunk)> onChunk;
    async::CancellationToken cancellation;
};

// A file the child creates that must not grow past maxBytes: a small input can
// decode to far more than it declares, so the size is watched while the child
// runs and the child is killed as soon as it is exceeded.
struct ChildOutputLimit
{
    std::string file;
    std::uintmax_t maxBytes = 0;
};

// The one child-process runner of the engine and the application. Starts the
// program at an absolute path with an argument vector (never through a shell),
// its input from /dev/null and its error output discarded; reads its output
// while it runs (so a chatty program never stalls on a full pipe), waits up to
// timeoutMs and kills it when it is still running then. Blocks the calling
// thread: call it off the message thread. With an output limit, the run ends
// (killed, outputLimitExceeded set) once that file is larger than the limit.
// An inherited descriptor (3 or above; -1 for none) stays open in the child
// under the same number, so the child can read a file its parent opened and
// checked ("/proc/self/fd/<n>") instead of opening a path that may have changed;
// every other descriptor of the parent stays closed to it.
ChildProgramRun runChildProgram(const std::string& programPath, const std::vector<std::string>& arguments,
                                int timeoutMs, bool wantOutput,
                                const std::optional<ChildOutputLimit>& outputLimit = std::nullopt,
                                int inheritedDescriptor = -1);
// The same with its standard output and error output piped to streams.onChunk
// (which must be set) instead of collected or discarded.
ChildProgramRun runChildProgram(const std::string& programPath, const std::vector<std::string>& arguments,
                                int timeoutMs, const ChildStreams& streams,
                                const std::optional<ChildOutputLimit>& outputLimit = std::nullopt,
                                int inheritedDescriptor = -1);

// For the program's own end, once whatever started its child programs is
// gone: kills every child runChildProgram still waits for, and refuses the
// ones asked for later; both answer as cancelled. A worker blocked on a tool
// with a long time-out would otherwise hold the process alive without a
// window, and the tool would outlive it. Any thread, once; irreversible.
void endChildProgramsForExit() noexcept;

// The full path of an installed program: the first executable of that name in
// the absolute folders of PATH; empty when there is none.
std::string installedProgramPath(const std::string& name);

// Runs an installed program: the first argument is its name, looked up in the
// absolute folders of PATH (relative ones are ignored, so the current folder
// never decides what runs) and started by its full path with an argument
// vector, never through a shell. A program still running after timeoutMs is
// killed. Returns its standard output (empty unless wantOutput) when it exited
// in time with exit code 0; none when it is not installed, could not start,
// was late, failed or was ended by a signal. Blocks the calling thread for up to timeoutMs.
std::optional<std::string> runInstalledProgram(const std::vector<std::string>& arguments, int timeoutMs, bool wantOutput);

// How long a desktop opener (xdg-open, xdg-email) is given to answer.
constexpr int desktopOpenerHandOverMs = 5000;

// Runs a desktop opener, looked up and started as runInstalledProgram does,
// and answers its exit code, or 0 when it is still running after handOverMs:
// outside the desktops it knows, the freedesktop opener runs the chosen
// program (a browser, a file manager, a mail client) in its own foreground
// and waits for it to be closed, so only a quick answer tells of a failure.
// It is ended then; the program it started is a process of its own and goes
// on. None when it is not installed, could not start, was ended by a signal
// or by the program's end.
std::optional<int> runDesktopOpener(const std::vector<std::string>& arguments, int handOverMs);

// A program whose standard output is taken as it comes, at the reader's own
// pace: a full pipe holds the program back. Started as runChildProgram starts
// it (an absolute path, an argument vector, input from /dev/null, error output
// discarded, one inherited descriptor), with no time-out of its own: each read
// has one. Ending the object kills and reaps the program.
class PipedProgram
{
public:
    PipedProgram(const std::string& programPath, const std::vector<std::string>& arguments, int inheritedDescriptor = -1);
    ~PipedProgram();

    PipedProgram(const PipedProgram&) = delete;
    PipedProgram& operator=(const PipedProgram&) = delete;

    // False when it could not start.
    bool started() const noexcept { return pid > 0; }
    // Up to size bytes, waiting at most timeoutMs (below 0: without a
    // time-out) for the first of them; 0 once the program has closed its
    // output, when nothing came in time, when the stop descriptor (-1: none)
    // became readable first, or when it never started.
    std::size_t read(char* into, std::size_t size, int timeoutMs, int stopDescriptor = -1);
    // The output has ended (closed, failed, or never there); a read that
    // only timed out leaves this false.
    bool outputEnded() const noexcept { return pid <= 0 || ended; }
    // Once its output ended: whether it exited with code 0, waiting at most
    // timeoutMs for it to exit, or until the stop descriptor (-1: none)
    // becomes readable. False when it never started, failed, was ended by a
    // signal, was reaped elsewhere or is still running then (its end still
    // kills it); hasExited() tells the last apart from the others.
    bool exitedSuccessfully(int timeoutMs, int stopDescriptor = -1);
    bool hasExited() const noexcept { return pid <= 0 || reaped; }

private:
    int pid = -1;
    int readEnd = -1;
    bool ended = false;
    bool reaped = false;
    int exitStatus = 0;
};

// A long-running installed program (looked up as runInstalledProgram does)
// whose output is handed over line by line, as it comes, on a thread of its
// own that sleeps while the program is quiet: no polling. Ending the object
// stops the thread, then kills and reaps the program. Lines it writes after
// that, or after ending by itself, go nowhere.
class WatchedProgram
{
public:
    // onLine is required: an empty one throws std::invalid_argument.
    WatchedProgram(const std::vector<std::string>& arguments, std::function<void(const std::string& line)> onLine);
    ~WatchedProgram();

    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;

    // False when it is not installed or could not start.
    bool started() const noexcept { return program != nullptr && program->started(); }

private:
    void readLines();

    std::function<void(const std::string& line)> onLine;
    std::unique_ptr<PipedProgram> program;
    int stopReadEnd = -1, stopWriteEnd = -1;
    std::thread reader;
};

} // namespace tramelo
