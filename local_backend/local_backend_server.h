#pragma once

// The project's own small backend for the account contract: the /v1/auth/*
// endpoints and the current user's record, over HTTP on 127.0.0.1 only. Mail
// is not sent: each code is appended to the outbox file (0600) in the data
// folder and announced with one line on the log stream. Passwords and tokens
// are never written anywhere in the clear.

#include "local_backend/account_store.h"
#include "local_backend/attempt_throttle.h"
#include "local_backend/social_stand_in.h"

#include <filesystem>
#include <memory>
#include <ostream>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace tramelo::local_backend
{

// The social providers' stand-in creates verified accounts for any e-mail: it
// is served only when a test asks for it.
enum class SocialStandInMode
{
    off,
    forTests,
};

class LocalBackendServer
{
public:
    LocalBackendServer(std::filesystem::path dataDir, AccountStoreSettings settings, SocialStandInMode socialStandIn, std::ostream& log);
    ~LocalBackendServer();

    // Binds 127.0.0.1 on the port (0: any free one); the bound port, or -1.
    int bind(int port);
    // Serves until stop(); call after bind.
    void listen();
    // Stops a running listen; call once isRunning() holds.
    void stop();
    bool isRunning() const;

    AccountStore& store() { return *accounts; }

private:
    void addRoutes();
    void deliverCode(const std::string& email, const std::string& purpose, const std::string& code);
    // Appends the JSON text as one line to the data folder's file, created
    // 0600; std::system_error when the line is not kept whole.
    void appendPrivateLine(const std::string& fileName, const std::string& json);
    struct BegunAttempt
    {
        std::int64_t wait = 0;
        AttemptThrottle::Begun account;
        AttemptThrottle::Begun client;
    };
    // The wait the account's or the client's back-off still asks for, or 0
    // and the attempt counted as failed under both until attemptDidNotFail.
    BegunAttempt beginAttempt(AttemptThrottle& perAccount, const std::string& account, const httplib::Request& request);
    void attemptDidNotFail(AttemptThrottle& perAccount, const std::string& account, const httplib::Request& request,
                           const BegunAttempt& begun);
    // Whether the signed-in account's password is right, under the sign-in's
    // back-off; otherwise the refusal (429, or the status and code given) is the reply.
    bool passwordAccepted(const AccountUser& user, const std::string& password, const httplib::Request& request,
                          httplib::Response& response, int refusalStatus, const char* refusalCode, const char* refusalMessage);
    // Whether the code is right; otherwise the refusal (429 or 400 with the code) is the reply.
    bool codeAccepted(const std::string& email, const std::string& purpose, const std::string& code, const httplib::Request& request,
                      httplib::Response& response, const char* refusalCode);

    std::filesystem::path dataDir;
    BackendLog log;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<httplib::Server> server;
    std::unique_ptr<SocialStandIn> social;
    AttemptThrottle signInFailures;
    AttemptThrottle codeFailures;
    AttemptThrottle clientFailures;
    std::mutex outboxMutex;
};

} // namespace tramelo::local_backend
