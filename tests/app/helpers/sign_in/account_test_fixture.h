#pragma once

// Shared pieces of the account tests: in-memory stores, recorded telemetry,
// the real local backend on a free loopback port and a settable clock.

#include "app/core/security/sensitive_storage.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/providers/app_user_service.h"
#include "local_backend/local_backend_server.h"
#include "tests/support/awaiting_test.h"
#include "tests/support/temporary_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace tramelo::testing
{

class MemoryKeyValueBackend final : public KeyValueBackend
{
public:
    std::optional<std::string> read(const std::string& key) override
    {
        const std::lock_guard lock(mutex);
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void write(const std::string& key, const std::string& value) override
    {
        const std::lock_guard lock(mutex);
        values[key] = value;
    }
    void remove(const std::string& key) override
    {
        if (refusesDeletes)
            throw std::runtime_error("keyring locked");
        const std::lock_guard lock(mutex);
        values.erase(key);
    }
    std::optional<std::string> value(const std::string& key) { return read(key); }

    // A keyring that is locked when a value is to be deleted.
    std::atomic<bool> refusesDeletes { false };

private:
    std::mutex mutex;
    std::map<std::string, std::string> values;
};

class MemoryAppUserPreferences final : public AppUserPreferences
{
public:
    std::optional<std::string> getString(const std::string& key) override
    {
        std::optional<std::string> text;
        {
            const std::lock_guard lock(mutex);
            const auto found = values.find(key);
            if (found != values.end() && found->second.is_string())
                text = found->second.get<std::string>();
        }
        if (afterRead)
            afterRead(key);
        return text;
    }
    std::optional<bool> getBool(const std::string& key) override
    {
        const std::lock_guard lock(mutex);
        const auto found = values.find(key);
        return found != values.end() && found->second.is_boolean() ? std::optional<bool>(found->second.get<bool>()) : std::nullopt;
    }
    void setString(const std::string& key, const std::string& value) override
    {
        if (beforeWrite)
            beforeWrite(key);
        const std::lock_guard lock(mutex);
        values[key] = value;
    }
    void setBool(const std::string& key, bool value) override
    {
        if (beforeWrite)
            beforeWrite(key);
        const std::lock_guard lock(mutex);
        values[key] = value;
    }
    void remove(const std::string& key) override
    {
        const std::lock_guard lock(mutex);
        values.erase(key);
    }
    bool has(const std::string& key)
    {
        const std::lock_guard lock(mutex);
        return values.count(key) != 0;
    }

    // Runs on the worker after a text was read, before it is returned: a write
    // here lands between the read and whatever the reader does next.
    std::function<void(const std::string& key)> afterRead;
    // Runs on the worker before a value is written; a test may hold the write there.
    std::function<void(const std::string& key)> beforeWrite;

private:
    std::mutex mutex;
    std::map<std::string, Json> values;
};

// Every call, as one line.
class RecordingTelemetry final : public AccountTelemetry
{
public:
    void identifyUser(const std::string& email, const std::string&, const std::string& userId) override
    {
        calls.push_back("identify " + userId + " " + email);
    }
    void resetUser() override { calls.push_back("reset"); }
    void setMusicProfile(const std::optional<std::string>& profile) override
    {
        calls.push_back("music " + profile.value_or("none"));
    }
    void track(const std::string& event, const Json& properties) override
    {
        calls.push_back("track " + event + (properties.empty() ? "" : " " + properties.dump()));
    }
    void setCrashReportingUser(const std::string& userId) override { calls.push_back("crash user " + userId); }
    void clearCrashReportingUser() override { calls.push_back("crash clear"); }
    void setProductEmailsEnabled(bool enabled) override { calls.push_back(std::string("product emails ") + (enabled ? "on" : "off")); }
    void completedSignup(const std::string& provider, const std::string& userId) override
    {
        calls.push_back("completed signup " + provider + " " + userId);
    }

    bool saw(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
    bool sawPrefix(const std::string& prefix) const
    {
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    std::vector<std::string> calls;
};

// The real local backend, in-process on a free loopback port.
class LocalBackend
{
public:
    LocalBackend(std::filesystem::path dataDir, local_backend::AccountStoreSettings settings) : folder(std::move(dataDir))
    {
        settings.cheapPasswordHashing = true;
        // The social tests sign in through the providers' stand-in.
        server = std::make_unique<local_backend::LocalBackendServer>(folder, settings, local_backend::SocialStandInMode::forTests, log);
        port = server->bind(0);
        thread = std::thread([this] { server->listen(); });
        while (! server->isRunning())
            std::this_thread::yield();
    }

    ~LocalBackend() { stop(); }

    void stop()
    {
        if (server == nullptr)
            return;
        server->stop();
        thread.join();
        server.reset();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    // The last code the outbox holds for the address.
    std::string lastCode(const std::string& email) const
    {
        std::ifstream outbox(folder / "outbox.jsonl");
        std::string line;
        std::string last;
        while (std::getline(outbox, line))
        {
            const auto entry = Json::parse(line);
            if (entry.value("to", std::string()) == email)
                last = entry["code"].get<std::string>();
        }
        return last;
    }

    std::filesystem::path folder;
    std::ostringstream log;
    std::unique_ptr<local_backend::LocalBackendServer> server;
    std::thread thread;
    int port = -1;
};

// Answers by path: each handler gives the reply of one request, or leaves it
// pending (a Completer the test settles or never settles).
class ScriptedHttp final : public HttpClient
{
public:
    using Handler = std::function<async::Task<HttpResponse>(const HttpRequest&)>;

    async::Task<HttpResponse> send(HttpRequest request, async::CancellationToken) override
    {
        sent.push_back(request);
        const auto path = request.url.substr(request.url.find("/v1/"));
        const auto found = handlers.find(path);
        if (found == handlers.end())
            return async::Task<HttpResponse>::failed(std::make_exception_ptr(HttpError(HttpError::Kind::network, "refused")));
        return found->second(sent.back());
    }

    static Handler reply(int status, Json body) { return replyText(status, body.dump()); }

    // A body as it arrives, blank or not JSON.
    static Handler replyText(int status, std::string body)
    {
        return [status, text = std::move(body)](const HttpRequest&) { return async::Task<HttpResponse>::completed(HttpResponse { status, text, {} }); };
    }

    Handler pending()
    {
        return [this](const HttpRequest&) {
            waiting.emplace_back("reply");
            return waiting.back().task();
        };
    }

    int count(const std::string& path) const
    {
        return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const HttpRequest& r) { return r.url.find(path) != std::string::npos; }));
    }

    std::map<std::string, Handler> handlers;
    std::vector<HttpRequest> sent;
    std::deque<async::Completer<HttpResponse>> waiting;
};

// A social sign-in for tests that do not sign in with a provider: every
// provider refuses rather than opening a browser.
class RefusingSocialSignIn final : public NativeSocialSignInClient
{
public:
    async::Task<NativeSocialSignInPayload> signInWithGoogle() override { return refuse(); }
    async::Task<NativeSocialSignInPayload> signInWithKakao() override { return refuse(); }
    async::Task<NativeSocialSignInPayload> signInWithApple() override { return refuse(); }

private:
    static async::Task<NativeSocialSignInPayload> refuse()
    {
        return async::Task<NativeSocialSignInPayload>::failed(std::make_exception_ptr(AuthStateError("No social sign-in in this test.")));
    }
};

// A complete set of the session's services as doubles: a backend that refuses
// every request, in-memory stores, the system clock, recorded telemetry and
// no social sign-in. Tests replace what they care about.
inline AuthService::Dependencies authTestDoubles()
{
    AuthService::Dependencies dependencies;
    dependencies.http = std::make_shared<ScriptedHttp>();
    dependencies.apiBaseUrl = [] { return std::string("https://api.example.test"); };
    dependencies.storage = SensitiveStorage(std::make_shared<MemoryKeyValueBackend>(), std::make_shared<MemoryKeyValueBackend>());
    dependencies.now = [] { return AuthClock::now(); };
    dependencies.telemetry = std::make_shared<RecordingTelemetry>();
    dependencies.socialSignIn = std::make_shared<RefusingSocialSignIn>();
    return dependencies;
}

// A complete set of the profile service's services as doubles: in-memory
// preferences, a backend that refuses every request, the system clock and
// recorded telemetry. Tests replace what they care about.
inline AppUserService::Dependencies appUserTestDoubles()
{
    AppUserService::Dependencies dependencies;
    dependencies.preferences = std::make_shared<MemoryAppUserPreferences>();
    dependencies.http = std::make_shared<ScriptedHttp>();
    dependencies.apiBaseUrl = [] { return std::string("https://api.example.test"); };
    dependencies.now = [] { return AuthClock::now(); };
    dependencies.telemetry = std::make_shared<RecordingTelemetry>();
    return dependencies;
}

// A sign-in or refresh reply of the backend.
inline Json sessionReply(const std::string& access, const std::string& id, const std::string& refresh, int expiresIn = 3600,
                  bool verified = true, const std::string& userId = "u-1")
{
    return { { "tokens", { { "access_token", access }, { "id_token", id }, { "refresh_token", refresh }, { "expires_in", expiresIn } } },
             { "user", { { "user_id", userId }, { "email", "River@Example.com" }, { "email_verified", verified }, { "display_name", "" } } } };
}

// Fake time for the tasks and a matching settable wall clock for tokens.
class AccountTest : public AwaitingTest
{
protected:
    AuthClock::time_point clockNow() const { return wallStart + scheduler.now(); }

    // The message a task fails with, or "succeeded".
    std::string failureOf(async::Task<> task)
    {
        try
        {
            await(task);
        }
        catch (const std::exception& e)
        {
            return e.what();
        }
        return "succeeded";
    }

    std::string failureText(const std::function<async::Task<>()>& operation) { return failureOf(operation()); }

    AuthService::Dependencies authDependencies(std::function<std::string()> baseUrl)
    {
        auto dependencies = authTestDoubles();
        dependencies.http = http;
        dependencies.apiBaseUrl = std::move(baseUrl);
        dependencies.storage = SensitiveStorage(secure, plain);
        dependencies.now = [this] { return clockNow(); };
        dependencies.telemetry = telemetry;
        return dependencies;
    }

    std::shared_ptr<HttpClient> http = std::make_shared<CurlHttpClient>();
    std::shared_ptr<MemoryKeyValueBackend> secure = std::make_shared<MemoryKeyValueBackend>();
    std::shared_ptr<MemoryKeyValueBackend> plain = std::make_shared<MemoryKeyValueBackend>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    AuthClock::time_point wallStart = AuthClock::now();
    TemporaryFolder folder;
};

} // namespace tramelo::testing
