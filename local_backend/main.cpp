// tramelo_local_backend --data-dir <folder> --port <n> [--access-token-seconds <s>] [--refresh-token-seconds <s>]
// Serves the account backend on 127.0.0.1; port 0 picks a free port. The first
// line on standard output names the address once connections are accepted.

#include "local_backend/local_backend_server.h"

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace
{
int localBackendUsage()
{
    std::cerr << "usage: tramelo_local_backend --data-dir <folder> --port <n>"
                 " [--access-token-seconds <s>] [--refresh-token-seconds <s>]\n";
    return 2;
}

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
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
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
    if (dataDir.empty() || ! port.has_value() || argc % 2 == 0)
        return localBackendUsage();

    try
    {
        tramelo::local_backend::LocalBackendServer server(dataDir, settings, std::cout);
        const int bound = server.bind(static_cast<int>(*port));
        if (bound <= 0)
        {
            std::cerr << "tramelo_local_backend: cannot listen on 127.0.0.1:" << *port << "\n";
            return 1;
        }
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
