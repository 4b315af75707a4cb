#pragma once

// The application's one way to open a web page in the user's browser. The URL
// goes to `xdg-open` as one element of an argument vector (never through a
// shell, so nothing in it is ever read as a command) on a worker thread, so
// the message thread never waits for the desktop. Only https pages open; plain
// http only to a literal loopback address (local stand-ins of web services).

#include "embedding/async/task.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

class UrlLauncher
{
public:
    // Runs a program from its argument vector and answers whether it ended
    // successfully. Called on a worker thread; blocking is fine there.
    using ProgramRunner = std::function<bool(const std::vector<std::string>& arguments)>;

    virtual ~UrlLauncher() = default;

    // Whether the URL may be opened: https to any host, http only to a literal
    // loopback address, named without user information or a backslash (a
    // browser would read another host there); no white space or control
    // characters anywhere.
    static bool isLaunchable(std::string_view url);

    // The launcher on `xdg-open`, shared by the whole application.
    static std::shared_ptr<UrlLauncher> system();

    // Settles on the message thread with whether the browser was asked to open
    // the page; false at once (no program started) for a URL that may not be
    // opened. Never fails.
    virtual async::Task<bool> launch(std::string url) = 0;
};

// The launcher on a program runner: `xdg-open` for system(), another in tests.
class ProgramUrlLauncher final : public UrlLauncher
{
public:
    explicit ProgramUrlLauncher(ProgramRunner runner);

    async::Task<bool> launch(std::string url) override;

private:
    std::shared_ptr<const ProgramRunner> runner;
};

} // namespace tramelo
