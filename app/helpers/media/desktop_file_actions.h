#pragma once

// Showing a saved export in the desktop's file manager and handing it to the
// mail composer (this desktop has no share sheet). Each program gets an
// argument vector (never a shell string) on a worker thread, with a time-out,
// so the message thread never waits for the desktop.

#include "embedding/async/task.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

class DesktopFileActions
{
public:
    // Runs a program from its argument vector and answers its exit code; none
    // when it is not installed, could not start or ran past the time-out (an
    // opener still running then answers 0: runDesktopOpener).
    // Called on a worker thread; blocking is fine there.
    using ProgramRunner = std::function<std::optional<int>(const std::vector<std::string>& arguments)>;

    static constexpr int programTimeoutMs = 30000;

    explicit DesktopFileActions(ProgramRunner runner);

    // The actions on the installed programs, shared by the whole application.
    static std::shared_ptr<DesktopFileActions> system();

    // "file://" and the absolute path with every byte outside the unreserved
    // set and "/" percent-encoded, so no quote, comma or bracket of a name
    // reaches the file manager's own parser.
    static std::string fileUri(const std::filesystem::path& absolute);

    // A folder opens with xdg-open; a file is selected through the
    // freedesktop file-manager interface, else its folder opens. True when a
    // program exited with 0; false for a path that is neither.
    async::Task<bool> reveal(std::filesystem::path path) const;

    // The file in a new mail (xdg-email --attach); true when the program exited with 0.
    async::Task<bool> share(std::filesystem::path file) const;

private:
    std::shared_ptr<const ProgramRunner> runner;
};

} // namespace tramelo
