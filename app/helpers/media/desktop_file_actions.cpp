/*
 * Builds argument vectors for desktop programs and runs them through a replaceable runner on a
 * worker thread, reading exit code 0 as success. The reveal and share jobs check on the disk what
 * kind of path they were given before a program starts. A missing program, a time-out and an
 * exception from the runner all come out as false, so the caller learns no reason.
 */
#include "app/helpers/media/desktop_file_actions.h"

#include "app/core/text_units.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/installed_program.h"

#include <stdexcept>

namespace tramelo
{
namespace fs = std::filesystem;

namespace
{
std::optional<int> runInstalled(const std::vector<std::string>& arguments)
{
    // Only a bare program name is accepted: "gdbus" goes on, "/usr/bin/gdbus" gives no result.
    if (arguments.empty() || arguments.front().find('/') != std::string::npos)
        return std::nullopt;
    // A file manager or mail client the opener keeps in its foreground has shown the file.
    if (arguments.front() == "xdg-open" || arguments.front() == "xdg-email")
        return runDesktopOpener(arguments, desktopOpenerHandOverMs);
    const auto program = installedProgramPath(arguments.front());
    if (program.empty())
        return std::nullopt;
    const auto run = runChildProgram(program, { arguments.begin() + 1, arguments.end() },
                                     DesktopFileActions::programTimeoutMs, false);
    if (! run.started || ! run.finishedInTime)
        return std::nullopt;
    return run.exitCode;
}

bool succeeded(const DesktopFileActions::ProgramRunner& run, const std::vector<std::string>& arguments)
{
    try
    {
        const auto code = run(arguments);
        return code.has_value() && *code == 0;
    }
    catch (...)
    {
        // A throwing runner counts as a failed program, so revealNow still reaches its fallback.
        return false;
    }
}

bool revealNow(const DesktopFileActions::ProgramRunner& run, const fs::path& path)
{
    // With an error_code these tests answer false for a missing path instead of throwing, so it
    // falls through both.
    std::error_code error;
    if (fs::is_directory(path, error))
        return succeeded(run, { "xdg-open", path.string() });
    if (! fs::is_regular_file(path, error))
        return false;
    const std::string items = "['" + DesktopFileActions::fileUri(path) + "']";
    if (succeeded(run, { "gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                         "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems", items, "" }))
        return true;
    return succeeded(run, { "xdg-open", path.parent_path().string() });
}
} // namespace

DesktopFileActions::DesktopFileActions(ProgramRunner runnerToUse)
    : runner(std::make_shared<const ProgramRunner>(std::move(runnerToUse)))
{
    // Tests the stored runner, since the parameter has been moved from.
    if (! *runner)
        throw std::invalid_argument("DesktopFileActions needs a program runner");
}

std::shared_ptr<DesktopFileActions> DesktopFileActions::system()
{
    static const auto actions = std::make_shared<DesktopFileActions>(&runInstalled);
    return actions;
}

std::string DesktopFileActions::fileUri(const fs::path& absolute)
{
    return "file://" + percentEncoded(absolute.string(), "-._~/");
}

// The runner is shared with each job: the actions may go before the program returns.
async::Task<bool> DesktopFileActions::reveal(fs::path path) const
{
    return async::runOnWorker("reveal export", [run = runner, path = std::move(path)] { return revealNow(*run, path); });
}

async::Task<bool> DesktopFileActions::share(fs::path file) const
{
    return async::runOnWorker("share export", [run = runner, file = std::move(file)] {
        std::error_code error;
        return fs::is_regular_file(file, error) && succeeded(*run, { "xdg-email", "--attach", file.string() });
    });
}

} // namespace tramelo
