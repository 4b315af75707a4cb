// How long the local backend takes to answer a sign-in, by what the address
// names: an account (right or wrong password), no account, or an unknown user
// name. The times should lie within a fifth of each other, so that the answer's
// time does not tell whether an account exists. The real password hashing
// (Argon2id at its interactive cost) is measured over a real socket.

#include "local_backend/local_backend_server.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

namespace
{
namespace fs = std::filesystem;
using nlohmann::json;
using tramelo::local_backend::LocalBackendServer;

constexpr const char* password = "Sup3r-secret!";

// One server for the whole run, with one verified account.
class SignInServer
{
public:
    SignInServer()
    {
        char pattern[] = "/tmp/tramelo-sign-in-bench-XXXXXX";
        folder = ::mkdtemp(pattern);
        tramelo::local_backend::AccountStoreSettings settings;
        // Two hours pass with every reading of the clock: failures are
        // forgotten after one, so no back-off answers in place of a password check.
        settings.now = [this] { return clock.fetch_add(2 * 3600); };
        server = std::make_unique<LocalBackendServer>(folder / "data", settings, tramelo::local_backend::SocialStandInMode::off, log);
        port = server->bind(0);
        thread = std::thread([this] { server->listen(); });
        while (! server->isRunning())
            std::this_thread::yield();
        tramelo::local_backend::AccountUser user;
        user.email = "known@example.com";
        server->store().setEmailVerified(server->store().createUser(user, password)->id);
    }

    ~SignInServer()
    {
        server->stop();
        thread.join();
        server.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    int signIn(const std::string& identifier, const std::string& typed) const
    {
        httplib::Client client("127.0.0.1", port);
        const auto answer = client.Post("/v1/auth/sign-in", json { { "identifier", identifier }, { "password", typed } }.dump(), "application/json");
        return answer ? answer->status : 0;
    }

private:
    fs::path folder;
    std::ostringstream log;
    std::atomic<std::int64_t> clock { 1'700'000'000 };
    std::unique_ptr<LocalBackendServer> server;
    std::thread thread;
    int port = 0;
};

SignInServer& signInServer()
{
    static SignInServer server;
    return server;
}

void signInAs(benchmark::State& state, const std::string& identifier, const std::string& typed, int expected)
{
    auto& server = signInServer();
    for (auto _ : state)
        if (server.signIn(identifier, typed) != expected)
        {
            state.SkipWithError("unexpected answer");
            break;
        }
}

void BM_SignInOfAnAccountWithItsPassword(benchmark::State& state) { signInAs(state, "known@example.com", password, 200); }
void BM_SignInOfAnAccountWithAWrongPassword(benchmark::State& state) { signInAs(state, "known@example.com", "Wr0ng-guess!", 401); }
void BM_SignInOfAnAddressWithoutAnAccount(benchmark::State& state) { signInAs(state, "nobody@example.com", "Wr0ng-guess!", 401); }
void BM_SignInOfAnUnknownUserName(benchmark::State& state) { signInAs(state, "nobody_at_all", "Wr0ng-guess!", 401); }

// Fifty tries each, in wall time (the hashing runs on the server's thread).
BENCHMARK(BM_SignInOfAnAccountWithItsPassword)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInOfAnAccountWithAWrongPassword)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInOfAnAddressWithoutAnAccount)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignInOfAnUnknownUserName)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);
} // namespace
