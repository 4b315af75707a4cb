#include "app/helpers/links/url_launcher.h"

#include "app/core/http_client.h"
#include "embedding/async/run_on_worker.h"
#include "embedding/installed_program.h"

#include <algorithm>

namespace tramelo
{
namespace
{
bool runOpener(const std::vector<std::string>& arguments)
{
    return runDesktopOpener(arguments, desktopOpenerHandOverMs) == 0;
}

async::Task<bool> refused()
{
    co_return false;
}
} // namespace

bool UrlLauncher::isLaunchable(std::string_view url)
{
    const bool hasBlankOrControl = std::any_of(url.begin(), url.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
    });
    return ! url.empty() && ! hasBlankOrControl && isAllowedHttpUrl(url);
}

std::shared_ptr<UrlLauncher> UrlLauncher::system()
{
    static const auto launcher = std::make_shared<ProgramUrlLauncher>(&runOpener);
    return launcher;
}

ProgramUrlLauncher::ProgramUrlLauncher(ProgramRunner runnerToUse)
    : runner(std::make_shared<const ProgramRunner>(std::move(runnerToUse)))
{
}

async::Task<bool> ProgramUrlLauncher::launch(std::string url)
{
    if (! isLaunchable(url) || runner == nullptr || ! *runner)
        return refused();
    // The runner is shared with the job: the launcher may go before xdg-open returns.
    auto job = [run = runner, arguments = std::vector<std::string> { "xdg-open", std::move(url) }] {
        try
        {
            return (*run)(arguments);
        }
        catch (...)
        {
            return false;
        }
    };
    return async::runOnWorker("open link", std::move(job));
}

} // namespace tramelo
