// tramelo_local_backend --data-dir <folder> --port <n> [--access-token-seconds <s>] [--refresh-token-seconds <s>]
//                       [--social-stand-in-for-tests]
// Serves the account backend on 127.0.0.1; port 0 picks a free port. The first
// line on standard output names the address once connections are accepted.
// The last switch serves the social providers' stand-in, which makes verified
// accounts for any e-mail: for tests only.

#include "local_backend/local_backend_server.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace
{
int localBackendUsage()
{
    std::cerr << "usage: tramelo_local_backend --data-dir <folder> --port <n>"
                 " [--access-token-seconds <s>] [--refresh-token-seconds <s>] [--social-stand-in-for-tests]\n";
    return 2;
}

// Accepts only a whole, non-negative decimal number: "3600" gives 3600, while "80x" is refused
// because stoll uses just two of its three characters. Empty or overflowing text makes stoll
// throw, which also ends as nullopt.
std::optional<long long> localBackendNumber(const std::string& text)
{
    try
    {
        std::size_t used = 0;
        const auto value = std::stoll(text, &used);
        if (used != text.size() || value < 0)
            return std::nullopt;
        return value;
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}
} // namespace

int main(int argc, char** argv)
{
    std::string dataDir;
    std::optional<long long> port;
    tramelo::local_backend::AccountStoreSettings settings;
    auto socialStandIn = tramelo::local_backend::SocialStandInMode::off;
    std::vector<std::string> arguments(argv + 1, argv + argc);
    // This switch has no value, so it is taken out before the loop below, which reads the
    // arguments as name and value pairs and would otherwise be shifted by one.
    if (const auto found = std::find(arguments.begin(), arguments.end(), "--social-stand-in-for-tests"); found != arguments.end())
    {
        socialStandIn = tramelo::local_backend::SocialStandInMode::forTests;
        arguments.erase(found);
    }
    // The bound i + 1 keeps the value's index in range. A last name without a value is not read
    // here; the odd count refuses it after the loop.
    for (std::size_t i = 0; i + 1 < arguments.size(); i += 2)
    {
        const std::string& name = arguments[i];
        const std::string& value = arguments[i + 1];
        // Tried for every value, even a folder, where the result is ignored. A number out of
        // range, such as --port 70000, matches no branch and ends in the usage text.
        const auto number = localBackendNumber(value);
        if (name == "--data-dir")
            dataDir = value;
        else if (name == "--port" && number.has_value() && *number <= 65535)
            port = number;
        else if (name == "--access-token-seconds" && number.has_value() && *number > 0)
            settings.accessTokenSeconds = *number;
        else if (name == "--refresh-token-seconds" && number.has_value() && *number > 0)
            settings.refreshTokenSeconds = *number;
        else
            return localBackendUsage();
    }
    // The optional tells a missing port from a given 0, which is valid.
    if (dataDir.empty() || ! port.has_value() || arguments.size() % 2 != 0)
        return localBackendUsage();

    try
    {
        tramelo::local_backend::LocalBackendServer server(dataDir, settings, socialStandIn, std::cout);
        const int bound = server.bind(static_cast<int>(*port));
        if (bound <= 0)
        {
            std::cerr << "tramelo_local_backend: cannot listen on 127.0.0.1:" << *port << "\n";
            return 1;
        }
        // Prints the bound port, since *port may be 0. std::endl flushes the line before listen()
        // blocks, so a reader on a pipe is not left waiting for it.
        std::cout << "listening on http://127.0.0.1:" << bound << std::endl;
        server.listen();
    }
    catch (const std::exception& e)
    {
        std::cerr << "tramelo_local_backend: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
