#include "local_backend/local_backend_server.h"

#include "local_backend/account_store.h"
#include "tests/support/attribute_change_watch.h"
#include "tests/support/temporary_folder.h"

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;
using tramelo::local_backend::AccountStoreSettings;
using tramelo::local_backend::LocalBackendServer;
using tramelo::local_backend::SocialStandInMode;

const std::string password = "Sup3r-secret!";

// Both legal versions accepted, as the completed profile form sends them.
json withConsent(json body)
{
    body["accepted_terms_version"] = "2026-03-22";
    body["accepted_privacy_version"] = "2026-10-26";
    body["accepted_at"] = "2026-12-18T10:00:00Z";
    return body;
}

struct Reply
{
    int status = 0;
    json body;
    std::string raw;
    httplib::Headers headers;
};

class LocalBackendTest : public ::testing::Test
{
protected:
    void SetUp() override { start(settings(), SocialStandInMode::forTests); }

    AccountStoreSettings settings()
    {
        AccountStoreSettings settings;
        settings.cheapPasswordHashing = true;
        settings.accessTokenSeconds = 600;
        settings.refreshTokenSeconds = 3600;
        settings.now = [this] {
            if (onClockRead)
                onClockRead();
            return clock.load();
        };
        return settings;
    }

    // Replaces the running server by one with these settings, on the same data.
    void start(AccountStoreSettings settings, SocialStandInMode mode)
    {
        stop();
        server = std::make_unique<LocalBackendServer>(folder.path() / "data", std::move(settings), mode, log);
        port = server->bind(0);
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server->listen(); });
        // A stop before the listen starts would be lost.
        while (! server->isRunning())
            std::this_thread::yield();
    }

    void stop()
    {
        if (server == nullptr)
            return;
        server->stop();
        thread.join();
        server.reset();
    }

    void TearDown() override { stop(); }

    Reply call(const std::string& method, const std::string& path, const json& body = json::object(), const std::string& token = {})
    {
        httplib::Client client("127.0.0.1", port);
        httplib::Headers headers;
        if (! token.empty())
            headers.emplace("Authorization", "Bearer " + token);
        const auto text = body.dump();
        httplib::Result result = method == "GET"     ? client.Get(path.c_str(), headers)
                                 : method == "PATCH" ? client.Patch(path.c_str(), headers, text, "application/json")
                                 : method == "DELETE" ? client.Delete(path.c_str(), headers, text, "application/json")
                                                      : client.Post(path.c_str(), headers, text, "application/json");
        EXPECT_TRUE(result);
        if (! result)
            return {};
        return { result->status, json::parse(result->body, nullptr, false), result->body, result->headers };
    }

    // The last code the outbox holds for the address.
    std::string outboxCode(const std::string& email, const std::string& purpose)
    {
        std::ifstream outbox(folder.path() / "data" / "outbox.jsonl");
        std::string line;
        std::string code;
        while (std::getline(outbox, line))
        {
            const auto entry = json::parse(line);
            if (entry["to"] == email && entry["purpose"] == purpose)
                code = entry["code"];
        }
        return code;
    }

    json signUpAndConfirm(const std::string& email)
    {
        const auto signUp = call("POST", "/v1/auth/sign-up", { { "email", email }, { "password", password }, { "name", "River Stone" } });
        EXPECT_EQ(signUp.status, 200);
        const auto confirmed = call("POST", "/v1/auth/confirm-sign-up",
                                    { { "email", email }, { "code", outboxCode(email, "sign_up") }, { "password", password } });
        EXPECT_EQ(confirmed.status, 200);
        return confirmed.body;
    }

    tramelo::testing::TemporaryFolder folder;
    std::ostringstream log;
    std::atomic<std::int64_t> clock { 1'700'000'000 };
    // Runs on the server's thread at each reading of the clock, to put another
    // client's request between two steps of one.
    std::function<void()> onClockRead;
    std::unique_ptr<LocalBackendServer> server;
    std::thread thread;
    int port = 0;
};

TEST_F(LocalBackendTest, SignUpNeedsTheMailedCodeBeforeSignIn)
{
    const auto signUp = call("POST", "/v1/auth/sign-up", { { "email", " River@Example.com " }, { "password", password } });
    ASSERT_EQ(signUp.status, 200);
    EXPECT_EQ(signUp.body["user"]["email"], "river@example.com");
    const auto code = outboxCode("river@example.com", "sign_up");
    ASSERT_EQ(code.size(), 6u);
    EXPECT_NE(log.str().find("code for river@example.com (sign_up): " + code), std::string::npos);

    const auto early = call("POST", "/v1/auth/sign-in", { { "identifier", "river@example.com" }, { "password", password } });
    EXPECT_EQ(early.status, 403);
    EXPECT_EQ(early.body["code"], "EMAIL_CONFIRMATION_REQUIRED");
    EXPECT_EQ(early.body["details"]["pending_username"], "river@example.com");

    EXPECT_EQ(call("POST", "/v1/auth/sign-up", { { "email", "river@example.com" }, { "password", password } }).body["code"],
              "UsernameExistsException");
    const auto wrong = call("POST", "/v1/auth/confirm-sign-up", { { "email", "river@example.com" }, { "code", "000000x" } });
    EXPECT_EQ(wrong.body["code"], "INVALID_VERIFICATION_CODE");

    // Confirmed without the password: verified, but no session.
    const auto confirmed = call("POST", "/v1/auth/confirm-sign-up", { { "email", "river@example.com" }, { "code", code } });
    ASSERT_EQ(confirmed.status, 200);
    EXPECT_FALSE(confirmed.body.contains("tokens"));
    EXPECT_TRUE(confirmed.body["user"]["email_verified"]);

    const auto signedIn = call("POST", "/v1/auth/sign-in", { { "identifier", "RIVER@example.com" }, { "password", password } });
    ASSERT_EQ(signedIn.status, 200);
    const auto access = signedIn.body["tokens"]["access_token"].get<std::string>();
    EXPECT_EQ(signedIn.body["tokens"]["expires_in"], 600);
    const auto me = call("GET", "/v1/users/me", json::object(), access);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body["email"], "river@example.com");

    EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", "river@example.com" }, { "password", "nope" } }).body["code"],
              "INVALID_CREDENTIALS");
    EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", "nobody@example.com" }, { "password", password } }).body["code"],
              "INVALID_CREDENTIALS");
}

TEST_F(LocalBackendTest, CodesExpireAfterTwentyMinutesAndAfterAFewWrongTries)
{
    call("POST", "/v1/auth/sign-up", { { "email", "a@example.com" }, { "password", password } });
    clock += 20 * 60;
    EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", outboxCode("a@example.com", "sign_up") } })
                  .body["code"],
              "INVALID_VERIFICATION_CODE");

    call("POST", "/v1/auth/resend-sign-up-code", { { "email", "a@example.com" } });
    const auto code = outboxCode("a@example.com", "sign_up");
    const auto other = code == "111111" ? "222222" : "111111";
    // Each wrong try after its back-off; the fifth spends the code.
    for (int i = 0; i < 5; ++i)
    {
        clock += 60;
        EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", other } }).body["code"],
                  "INVALID_VERIFICATION_CODE");
    }
    clock += 60;
    EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", code } }).body["code"],
              "TooManyRequestsException");
}

TEST_F(LocalBackendTest, RefreshRotatesAndTokensExpire)
{
    const auto session = signUpAndConfirm("r@example.com");
    const auto first = session["tokens"]["refresh_token"].get<std::string>();
    EXPECT_EQ(first.rfind("rt_", 0), 0u);

    const auto refreshed = call("POST", "/v1/auth/refresh", { { "refresh_token", first } });
    ASSERT_EQ(refreshed.status, 200);
    const auto second = refreshed.body["tokens"]["refresh_token"].get<std::string>();
    EXPECT_NE(second, first);

    const auto access = refreshed.body["tokens"]["access_token"].get<std::string>();
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), access).status, 200);
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), session["tokens"]["access_token"]).status, 401);
    EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", first } }).status, 401); // used up
    clock += 600;
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), access).body["code"], "SESSION_INVALID");

    clock += 3600;
    EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", second } }).body["code"], "SESSION_EXPIRED");
}

// A renewal whose reply never reached the client (a cut connection, a
// restart) leaves it holding the token it presented. That token renews again
// until the client shows it has the new ones, by a request or a renewal of
// its own; from then on it is used up.
TEST_F(LocalBackendTest, ARenewalWhoseReplyWasLostCanBeRepeatedUntilItsSuccessorIsUsed)
{
    const struct
    {
        const char* name;
        std::function<int(const json& tokens)> useSuccessor;
    } proofs[] = {
        { "a request with the new access token",
          [this](const json& tokens) { return call("GET", "/v1/users/me", json::object(), tokens["access_token"]).status; } },
        { "a request with the new ID token",
          [this](const json& tokens) { return call("GET", "/v1/users/me", json::object(), tokens["id_token"]).status; } },
        { "a renewal with the new refresh token",
          [this](const json& tokens) { return call("POST", "/v1/auth/refresh", { { "refresh_token", tokens["refresh_token"] } }).status; } },
    };
    int account = 0;
    for (const auto& proof : proofs)
    {
        SCOPED_TRACE(proof.name);
        const auto session = signUpAndConfirm("lost" + std::to_string(++account) + "@example.com");
        const auto held = session["tokens"]["refresh_token"].get<std::string>();

        const auto lost = call("POST", "/v1/auth/refresh", { { "refresh_token", held } });
        ASSERT_EQ(lost.status, 200);
        const auto again = call("POST", "/v1/auth/refresh", { { "refresh_token", held } });
        ASSERT_EQ(again.status, 200) << "the held token renews again while the lost reply's tokens are unused";
        EXPECT_EQ(again.body["user"]["email"], session["user"]["email"]);
        // The lost reply's tokens were replaced by the repeat's.
        EXPECT_EQ(call("GET", "/v1/users/me", json::object(), lost.body["tokens"]["access_token"]).status, 401);
        EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", lost.body["tokens"]["refresh_token"] } }).status, 401);

        EXPECT_EQ(proof.useSuccessor(again.body["tokens"]), 200);
        EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", held } }).status, 401) << "used up once the successor was used";
    }
}

// A client whose renewal reply was lost signs out with the access token that
// renewal replaced. That sign-out ends the session; the replaced token opens
// nothing else, and once the renewal's tokens are used it ends nothing.
TEST_F(LocalBackendTest, ASignOutWithTheAccessTokenALostRenewalReplacedEndsTheSession)
{
    const struct
    {
        const char* name;
        int lostReplies;
    } cases[] = {
        { "one renewal lost", 1 },
        { "its repeat lost too", 2 },
    };
    int account = 0;
    for (const auto& lost : cases)
    {
        SCOPED_TRACE(lost.name);
        const auto session = signUpAndConfirm("gone" + std::to_string(++account) + "@example.com");
        const auto heldAccess = session["tokens"]["access_token"].get<std::string>();
        const auto heldRefresh = session["tokens"]["refresh_token"].get<std::string>();
        json renewed;
        for (int i = 0; i < lost.lostReplies; ++i)
        {
            const auto reply = call("POST", "/v1/auth/refresh", { { "refresh_token", heldRefresh } });
            ASSERT_EQ(reply.status, 200);
            renewed = reply.body["tokens"];
        }
        EXPECT_EQ(call("GET", "/v1/users/me", json::object(), heldAccess).status, 401);
        EXPECT_EQ(call("DELETE", "/v1/users/me", { { "confirmation_text", "DELETE" }, { "current_password", password } }, heldAccess).status,
                  401);

        EXPECT_EQ(call("POST", "/v1/auth/sign-out", json::object(), heldAccess).status, 200);
        EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", heldRefresh } }).status, 401);
        EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", renewed["refresh_token"] } }).status, 401);
        EXPECT_EQ(call("GET", "/v1/users/me", json::object(), renewed["access_token"]).status, 401);
    }

    SCOPED_TRACE("the renewal's tokens used");
    const auto session = signUpAndConfirm("kept@example.com");
    const auto replaced = session["tokens"]["access_token"].get<std::string>();
    const auto renewed = call("POST", "/v1/auth/refresh", { { "refresh_token", session["tokens"]["refresh_token"] } }).body["tokens"];
    ASSERT_EQ(call("GET", "/v1/users/me", json::object(), renewed["access_token"]).status, 200);
    EXPECT_EQ(call("POST", "/v1/auth/sign-out", json::object(), replaced).status, 401);
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), renewed["access_token"]).status, 200);
}

TEST_F(LocalBackendTest, SignOutPasswordChangesAndDeletion)
{
    const auto session = signUpAndConfirm("d@example.com");
    const auto access = session["tokens"]["access_token"].get<std::string>();

    EXPECT_EQ(call("PATCH", "/v1/users/me", { { "display_name", " Field " } }, access).body["display_name"], "Field");
    EXPECT_EQ(call("POST", "/v1/auth/change-password", { { "current_password", "bad" }, { "new_password", "N3w-secret!" } }, access)
                  .body["code"],
              "NotAuthorizedException");
    EXPECT_EQ(call("POST", "/v1/auth/change-password", { { "current_password", password }, { "new_password", "N3w-secret!" } }, access)
                  .status,
              200);

    EXPECT_EQ(call("DELETE", "/v1/users/me", { { "confirmation_text", "" } }, access).body["code"], "DELETE_CONFIRMATION_REQUIRED");
    EXPECT_EQ(call("DELETE", "/v1/users/me", { { "confirmation_text", "DELETE" } }, access).body["code"], "DELETE_PASSWORD_REQUIRED");

    EXPECT_EQ(call("POST", "/v1/auth/sign-out", json::object(), access).status, 200);
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), access).status, 401);
    EXPECT_EQ(call("POST", "/v1/auth/refresh", { { "refresh_token", session["tokens"]["refresh_token"] } }).status, 401);

    const auto again = call("POST", "/v1/auth/sign-in", { { "identifier", "d@example.com" }, { "password", "N3w-secret!" } });
    const auto newAccess = again.body["tokens"]["access_token"].get<std::string>();
    EXPECT_EQ(call("DELETE", "/v1/users/me", { { "confirmation_text", "DELETE" }, { "current_password", "N3w-secret!" } }, newAccess).status,
              200);
    EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", "d@example.com" }, { "password", "N3w-secret!" } }).body["code"],
              "INVALID_CREDENTIALS");
}

TEST_F(LocalBackendTest, PasswordResetByCode)
{
    signUpAndConfirm("p@example.com");
    EXPECT_EQ(call("POST", "/v1/auth/password-reset/request", { { "email", "p@example.com" } }).status, 200);
    EXPECT_EQ(call("POST", "/v1/auth/password-reset/request", { { "email", "ghost@example.com" } }).status, 200);
    const auto code = outboxCode("p@example.com", "password_reset");
    EXPECT_EQ(call("POST", "/v1/auth/password-reset/confirm", { { "email", "p@example.com" }, { "code", "x" }, { "new_password", "R3set-it!" } })
                  .body["code"],
              "INVALID_RESET_CODE");
    EXPECT_EQ(call("POST", "/v1/auth/password-reset/confirm", { { "email", "p@example.com" }, { "code", code }, { "new_password", "R3set-it!" } })
                  .status,
              200);
    EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", "p@example.com" }, { "password", "R3set-it!" } }).status, 200);
}

// A deleted account's pending codes go with it: nothing about the address
// stays, and a code mailed to the old account opens no account made later
// with the same address.
TEST_F(LocalBackendTest, ADeletedAccountLeavesNoCodeBehind)
{
    const auto session = signUpAndConfirm("g@example.com");
    ASSERT_EQ(call("POST", "/v1/auth/password-reset/request", { { "email", "g@example.com" } }).status, 200);
    const auto oldCode = outboxCode("g@example.com", "password_reset");
    ASSERT_EQ(oldCode.size(), 6u);
    ASSERT_EQ(call("DELETE", "/v1/users/me", { { "confirmation_text", "DELETE" }, { "current_password", password } },
                   session["tokens"]["access_token"].get<std::string>())
                  .status,
              200);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "data" / "accounts.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM codes WHERE email = 'g@example.com'", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(count, 0), 0) << "codes of the deleted account are still stored";
    sqlite3_finalize(count);
    sqlite3_close(db);

    ASSERT_EQ(call("POST", "/v1/auth/sign-up", { { "email", "g@example.com" }, { "password", password } }).status, 200);
    const auto reset = call("POST", "/v1/auth/password-reset/confirm",
                            { { "email", "g@example.com" }, { "code", oldCode }, { "new_password", "R3set-it!" } });
    EXPECT_EQ(reset.status, 400);
    EXPECT_EQ(reset.body["code"], "INVALID_RESET_CODE");
}

// "rt_<session>_<secret>": the session id is hex, the secret may itself hold '_'.
std::string refreshSecretOf(const std::string& refreshToken)
{
    return refreshToken.substr(refreshToken.find('_', 3) + 1);
}

TEST_F(LocalBackendTest, NoPasswordOrTokenInTheClearAndOwnerOnlyFiles)
{
    const auto session = signUpAndConfirm("s@example.com");
    const auto refreshed = call("POST", "/v1/auth/refresh", { { "refresh_token", session["tokens"]["refresh_token"] } });
    stop();

    const auto dataDir = folder.path() / "data";
    std::string stored;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir))
    {
        std::ifstream file(entry.path(), std::ios::binary);
        stored += std::string(std::istreambuf_iterator<char>(file), {});
    }
    const std::string secrets[] = {
        password,
        session["tokens"]["access_token"],
        session["tokens"]["id_token"],
        refreshed.body["tokens"]["access_token"],
        refreshed.body["tokens"]["refresh_token"],
        refreshSecretOf(refreshed.body["tokens"]["refresh_token"]),
    };
    for (const auto& secret : secrets)
    {
        EXPECT_EQ(stored.find(secret), std::string::npos);
        EXPECT_EQ(log.str().find(secret), std::string::npos);
    }
    EXPECT_NE(stored.find("$argon2id$"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat(dataDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const char* name : { "accounts.sqlite3", "outbox.jsonl" })
    {
        ASSERT_EQ(::stat((dataDir / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

// The data folder holds the accounts: owner-only from the moment it exists,
// never made with the default mode and narrowed afterwards (another user
// could open and list it in between).
TEST(LocalBackendDataFolderTest, IsMadeOwnerOnlyNotNarrowedAfterwards)
{
    const tramelo::testing::CommonUmask commonUmask;
    tramelo::testing::TemporaryFolder folder;
    tramelo::testing::AttributeChangeWatch watch(folder.path());
    ASSERT_TRUE(watch.isWatching());
    { tramelo::local_backend::AccountStore store(folder.path() / "data", {}); }
    const auto seen = watch.drain();
    EXPECT_TRUE(seen.created.contains("data"));
    EXPECT_FALSE(seen.changed.contains("data"));
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "data").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(LocalBackendTest, ListensOnLoopbackOnly)
{
    // /proc/net/tcp lists listening sockets (state 0A) with the local address in hex.
    std::ifstream table("/proc/net/tcp");
    std::string line;
    char portHex[8];
    std::snprintf(portHex, sizeof(portHex), "%04X", port);
    bool found = false;
    while (std::getline(table, line))
        if (line.find(std::string(":") + portHex + " ") != std::string::npos && line.find(" 0A ") != std::string::npos)
        {
            found = true;
            EXPECT_NE(line.find("0100007F:" + std::string(portHex)), std::string::npos) << line;
        }
    EXPECT_TRUE(found);
}
TEST_F(LocalBackendTest, TheProfileRecordAndSignUpCompletion)
{
    const auto session = signUpAndConfirm("c@example.com");
    const auto access = session["tokens"]["access_token"].get<std::string>();
    const auto reply = call("GET", "/v1/users/me", json::object(), access);
    const auto& record = reply.body;
    ASSERT_EQ(record.size(), 27u);
    EXPECT_EQ(reply.raw.rfind("{\"user_id\":", 0), 0u);
    EXPECT_EQ(record["onboarding_state"], "bootstrap_only");
    EXPECT_EQ(record["telemetry_enabled"], true);
    EXPECT_TRUE(record["username"].is_null());

    // One legal version is not a completion; wrong types are refused whole.
    EXPECT_EQ(call("PATCH", "/v1/users/me", { { "accepted_terms_version", "2026-03-22" } }, access).body["onboarding_state"], "bootstrap_only");
    EXPECT_EQ(call("PATCH", "/v1/users/me", { { "bio", "x" }, { "newsletter_opt_in", "yes" } }, access).status, 400);
    EXPECT_TRUE(call("GET", "/v1/users/me", json::object(), access).body["bio"].is_null());

    const auto completed = call("PATCH", "/v1/users/me",
                                { { "username", "river" }, { "accepted_privacy_version", "2026-10-26" }, { "birthdate", nullptr },
                                  { "newsletter_opt_in", true }, { "locale_code", "ko" }, { "display_name", "River" } },
                                access)
                               .body;
    EXPECT_EQ(completed["onboarding_state"], "signup_complete");
    EXPECT_EQ(completed["username"], "river");
    EXPECT_EQ(completed["display_name"], "River");
    EXPECT_EQ(completed["newsletter_opt_in"], true);
    EXPECT_EQ(completed["locale_code"], "ko");
    EXPECT_EQ(completed.size(), 27u);
}
} // namespace

namespace
{
// The account is deleted by another of its sessions while a profile change
// is being stored: the change answers that the session is gone.
TEST_F(LocalBackendTest, AProfileChangeRacingTheAccountsDeletionAnswersSessionInvalid)
{
    const auto session = signUpAndConfirm("gone@example.com");
    const auto access = session["tokens"]["access_token"].get<std::string>();
    const auto id = session["user"]["user_id"].get<std::string>();
    // The first reading checks the token; the second dates the change.
    int readings = 0;
    onClockRead = [&] {
        if (++readings == 2)
            server->store().deleteUser(id);
    };
    const auto changed = call("PATCH", "/v1/users/me", { { "display_name", "River" } }, access);
    onClockRead = nullptr;
    EXPECT_EQ(changed.status, 401);
    EXPECT_EQ(changed.body["code"], "SESSION_INVALID");
    EXPECT_FALSE(server->store().findUserById(id).has_value());
}

// One account signed in on two machines, each changing another part of the
// profile at the same moment: both changes stay, whichever lands first.
TEST_F(LocalBackendTest, ProfileChangesFromTwoSessionsAtOnceBothStay)
{
    const auto first = signUpAndConfirm("two@example.com");
    const auto here = first["tokens"]["access_token"].get<std::string>();
    const auto second = call("POST", "/v1/auth/sign-in", { { "identifier", "two@example.com" }, { "password", password } });
    ASSERT_EQ(second.status, 200) << second.raw;
    const auto there = second.body["tokens"]["access_token"].get<std::string>();

    // The other machine's change goes in while this one's is being dated.
    int readings = 0;
    Reply sentMeanwhile;
    onClockRead = [&] {
        if (++readings == 2)
            sentMeanwhile = call("PATCH", "/v1/users/me", { { "locale_code", "ja" }, { "display_name", "Stone" } }, there);
    };
    const auto changed = call("PATCH", "/v1/users/me", { { "bio", "Field recordings" }, { "newsletter_opt_in", true } }, here);
    onClockRead = nullptr;
    ASSERT_EQ(changed.status, 200) << changed.raw;
    ASSERT_EQ(sentMeanwhile.status, 200) << sentMeanwhile.raw;

    for (const auto& token : { here, there })
    {
        const auto record = call("GET", "/v1/users/me", json::object(), token).body;
        EXPECT_EQ(record["bio"], "Field recordings");
        EXPECT_EQ(record["newsletter_opt_in"], true);
        EXPECT_EQ(record["locale_code"], "ja");
        EXPECT_EQ(record["display_name"], "Stone");
    }
    EXPECT_EQ(changed.body["locale_code"], "ja") << "the reply is the record as stored";
}

TEST_F(LocalBackendTest, UsernameAvailabilityFollowsTheStoredProfiles)
{
    const auto session = signUpAndConfirm("river@example.com");
    const auto access = session["tokens"]["access_token"].get<std::string>();
    EXPECT_EQ(call("GET", "/v1/users/username-availability?username=river_stone").body, json({ { "available", true } }));
    ASSERT_EQ(call("PATCH", "/v1/users/me", withConsent({ { "username", "river_stone" } }), access).status, 200);
    const auto taken = call("GET", "/v1/users/username-availability?username=River_Stone");
    EXPECT_EQ(taken.status, 200);
    EXPECT_EQ(taken.body["available"], false);
    EXPECT_EQ(taken.body["reason"], "That username is already taken.");
    EXPECT_EQ(call("GET", "/v1/users/username-availability?username=%20").status, 400);
}

// The availability check is advisory (a client that cannot reach it goes on):
// the completion itself refuses a name another account holds, in whatever
// case and with whatever blanks around it, so one name is one account's.
TEST_F(LocalBackendTest, ACompletionOrRenameToANameAnotherAccountHoldsIsRefused)
{
    const auto owner = signUpAndConfirm("a@example.com")["tokens"]["access_token"].get<std::string>();
    ASSERT_EQ(call("PATCH", "/v1/users/me", withConsent({ { "username", "river" } }), owner).status, 200);
    // The owner sending its own name again is no clash.
    EXPECT_EQ(call("PATCH", "/v1/users/me", { { "username", "River" } }, owner).status, 200);

    struct Case
    {
        const char* name;
        bool completedFirst; // a rename of a completed account instead of a completion
    };
    const Case cases[] = { { "river", false }, { "River", false }, { " river ", false }, { "RIVER", true } };
    int n = 0;
    for (const auto& c : cases)
    {
        const auto email = "b" + std::to_string(++n) + "@example.com";
        const auto other = signUpAndConfirm(email)["tokens"]["access_token"].get<std::string>();
        if (c.completedFirst)
            ASSERT_EQ(call("PATCH", "/v1/users/me", withConsent({ { "username", "brook" + std::to_string(n) } }), other).status, 200);
        const auto before = call("GET", "/v1/users/me", json::object(), other).body;
        const auto refused = call("PATCH", "/v1/users/me", withConsent({ { "username", c.name }, { "bio", "mine" } }), other);
        EXPECT_EQ(refused.status, 409) << c.name;
        EXPECT_EQ(refused.body["code"], "USERNAME_TAKEN") << c.name;
        // What the app's profile form shows under the user name.
        EXPECT_EQ(refused.body["error"], "That username is already taken.") << c.name;
        EXPECT_EQ(call("GET", "/v1/users/me", json::object(), other).body, before) << c.name << ": nothing of the refused change is kept";

        // The name still signs in its one owner; the refused account keeps its e-mail.
        clock += 24 * 3600;
        const auto byName = call("POST", "/v1/auth/sign-in", { { "identifier", c.name }, { "password", password } });
        EXPECT_EQ(byName.status, 200) << c.name;
        EXPECT_EQ(byName.body["user"]["email"], "a@example.com") << c.name;
        EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", email }, { "password", password } }).status, 200) << c.name;
    }
    EXPECT_TRUE(server->store().findUserByEmail("b1@example.com").has_value());
}

// The database holds one account per name as well; a database written before
// that rule, with two accounts of one name, still opens, and no third is added.
TEST_F(LocalBackendTest, TheStoreKeepsNamesUniqueAndStillOpensOneThatIsNot)
{
    auto first = *server->store().findUserById(signUpAndConfirm("a@example.com")["user"]["user_id"].get<std::string>());
    auto second = *server->store().findUserById(signUpAndConfirm("b@example.com")["user"]["user_id"].get<std::string>());
    first.profile = json { { "username", "river" } }.dump();
    ASSERT_TRUE(server->store().saveProfile(first));
    second.profile = json { { "username", "River" } }.dump();
    EXPECT_FALSE(server->store().saveProfile(second));
    EXPECT_FALSE(server->store().saveProfile(second)) << "refused again, not half-written";

    const auto database = folder.path() / "data" / "accounts.sqlite3";
    const auto runSql = [&](const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        char* error = nullptr;
        const int result = sqlite3_exec(db, sql, nullptr, nullptr, &error);
        EXPECT_EQ(result, SQLITE_CONSTRAINT) << (error != nullptr ? error : "no error") << " for " << sql;
        sqlite3_free(error);
        sqlite3_close(db);
    };
    // Another writer of the file meets the same rule.
    runSql("UPDATE users SET profile = '{\"username\":\"RIVER\"}' WHERE email = 'b@example.com'");

    // An older database: no such rule, and already two accounts of one name.
    stop();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DROP INDEX IF EXISTS users_username", nullptr, nullptr, nullptr), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "UPDATE users SET profile = '{\"username\":\"river\"}' WHERE email = 'b@example.com'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    start(settings(), SocialStandInMode::forTests);
    const auto third = signUpAndConfirm("c@example.com")["tokens"]["access_token"].get<std::string>();
    EXPECT_EQ(call("PATCH", "/v1/users/me", withConsent({ { "username", "river" } }), third).status, 409);
    EXPECT_EQ(call("PATCH", "/v1/users/me", withConsent({ { "username", "brook" } }), third).status, 200);
}
} // namespace

namespace
{
struct Authorization
{
    int status = 0;
    std::string code; // the one-time code its redirect carries
    json body;
};

// The stand-in's Kakao page asked for the e-mail.
Authorization kakaoAuthorize(int port, const std::string& email)
{
    httplib::Client client("127.0.0.1", port);
    const std::string redirect = "http://127.0.0.1:43819/oauth/kakao";
    const auto result = client.Get(("/oauth/authorize?response_type=code&state=s&redirect_uri=" + httplib::detail::encode_query_param(redirect)
                                    + "&login_hint=" + httplib::detail::encode_query_param(email))
                                       .c_str());
    if (! result)
        return {};
    Authorization answer { result->status, {}, json::parse(result->body, nullptr, false) };
    const auto location = result->get_header_value("Location");
    const auto at = location.find("&code=");
    if (result->status == 302 && at != std::string::npos)
        answer.code = httplib::detail::decode_url(location.substr(at + 6), true);
    return answer;
}

// A one-time code of the stand-in's Kakao page for the e-mail, as its redirect carries it.
std::string kakaoGrant(int port, const std::string& email)
{
    return kakaoAuthorize(port, email).code;
}

json kakaoReauth(const std::string& code)
{
    return { { "provider", "kakao" }, { "desktop_authorization_code", code }, { "desktop_redirect_uri", "http://127.0.0.1:43819/oauth/kakao" } };
}

int retryAfterOf(const Reply& reply)
{
    const auto header = reply.headers.find("Retry-After");
    return header == reply.headers.end() ? -1 : std::stoi(header->second);
}

TEST_F(LocalBackendTest, FailedCodeChecksBackOffAndAReRequestKeepsTheTriesUsed)
{
    call("POST", "/v1/auth/sign-up", { { "email", "a@example.com" }, { "password", password } });
    const auto wrongCode = [&] {
        const auto code = outboxCode("a@example.com", "sign_up");
        return call("POST", "/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", code == "111111" ? "222222" : "111111" } });
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wrongCode().body["code"], "INVALID_VERIFICATION_CODE") << i;
    const auto throttled = wrongCode();
    EXPECT_EQ(throttled.status, 429);
    EXPECT_EQ(throttled.body["code"], "TooManyRequestsException");
    EXPECT_GE(retryAfterOf(throttled), 1);
    EXPECT_EQ(throttled.body["details"]["retry_after_seconds"], retryAfterOf(throttled));

    // Two more tries once each wait is over use up the code's five.
    clock += retryAfterOf(throttled);
    EXPECT_EQ(wrongCode().body["code"], "INVALID_VERIFICATION_CODE");
    clock += 60;
    EXPECT_EQ(wrongCode().body["code"], "INVALID_VERIFICATION_CODE");

    // A fresh code within the lifetime brings no fresh tries, not even for the right code.
    clock += 60;
    EXPECT_EQ(call("POST", "/v1/auth/resend-sign-up-code", { { "email", "a@example.com" } }).status, 200);
    const auto refused = call("POST", "/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", outboxCode("a@example.com", "sign_up") } });
    EXPECT_EQ(refused.status, 429);
    EXPECT_GT(retryAfterOf(refused), 60);

    clock += retryAfterOf(refused);
    call("POST", "/v1/auth/resend-sign-up-code", { { "email", "a@example.com" } });
    EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", { { "email", "a@example.com" }, { "code", outboxCode("a@example.com", "sign_up") } }).status,
              200);
}

TEST_F(LocalBackendTest, FailedSignInsBackOffPerAccountAndPerClient)
{
    signUpAndConfirm("k@example.com");
    const auto signIn = [&](const std::string& email, const std::string& typed) {
        return call("POST", "/v1/auth/sign-in", { { "identifier", email }, { "password", typed } });
    };
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn("k@example.com", "wrong").status, 401) << i;
    // Locked: even the right password waits, so guessing gains nothing.
    const auto locked = signIn("K@example.com", password);
    EXPECT_EQ(locked.status, 429);
    const auto firstWait = retryAfterOf(locked);
    EXPECT_GE(firstWait, 1);
    clock += firstWait;
    EXPECT_EQ(signIn("k@example.com", "wrong").status, 401);
    const auto longer = signIn("k@example.com", "wrong");
    EXPECT_EQ(longer.status, 429);
    EXPECT_GT(retryAfterOf(longer), firstWait);
    clock += retryAfterOf(longer);
    EXPECT_EQ(signIn("k@example.com", password).status, 200);

    // Unknown addresses count alike, and one client trying many addresses is held back too.
    clock += 24 * 3600;
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(signIn("nobody" + std::to_string(i) + "@example.com", "wrong").status, 401) << i;
    EXPECT_EQ(signIn("nobody-else@example.com", "wrong").status, 429);

    // Every address of the loopback range is the same client.
    httplib::Client fromAnotherAddress("127.0.0.1", port);
    fromAnotherAddress.set_interface("127.0.0.2");
    const auto other = fromAnotherAddress.Post("/v1/auth/sign-in", json { { "identifier", "someone@example.com" }, { "password", "wrong" } }.dump(),
                                               "application/json");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 429);
}

// A correct attempt made once a lock is over counts as failed while it is
// checked; withdrawn, it must not leave the longer lock its start set, for the
// account, the client or the address's codes.
TEST_F(LocalBackendTest, ASuccessAfterTheLockLeavesNoLockBehind)
{
    signUpAndConfirm("k@example.com");
    const auto signIn = [&](const std::string& email, const std::string& typed) {
        return call("POST", "/v1/auth/sign-in", { { "identifier", email }, { "password", typed } });
    };
    const auto wrongFromThisClient = [&](int count) {
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(signIn("nobody" + std::to_string(i) + "@example.com", "wrong").status, 401) << i;
    };

    // The client's lock.
    wrongFromThisClient(10);
    clock += 1;
    EXPECT_EQ(signIn("k@example.com", password).status, 200);
    EXPECT_EQ(signIn("k@example.com", password).status, 200);

    // The account's lock, when the client's lock refuses the attempt.
    clock += 24 * 3600;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn("k@example.com", "wrong").status, 401) << i;
    clock += 1;
    wrongFromThisClient(7);
    const auto byTheClient = signIn("k@example.com", password);
    EXPECT_EQ(byTheClient.status, 429);
    clock += retryAfterOf(byTheClient);
    EXPECT_EQ(signIn("k@example.com", password).status, 200);

    // The codes' lock: the right code after wrong ones, then a reset by code.
    clock += 24 * 3600;
    call("POST", "/v1/auth/sign-up", { { "email", "c@example.com" }, { "password", password } });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", { { "email", "c@example.com" }, { "code", "not-it" } }).status, 400) << i;
    clock += 1;
    EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", { { "email", "c@example.com" }, { "code", outboxCode("c@example.com", "sign_up") } }).status,
              200);
    call("POST", "/v1/auth/password-reset/request", { { "email", "c@example.com" } });
    const auto reset = call("POST", "/v1/auth/password-reset/confirm",
                            { { "email", "c@example.com" },
                              { "code", outboxCode("c@example.com", "password_reset") },
                              { "new_password", "An0ther-secret!" } });
    EXPECT_EQ(reset.status, 200) << reset.raw;
}

// A second wrong code sent while the first is still being checked must see
// the first counted, or every attempt sent at once passes the back-off.
TEST_F(LocalBackendTest, AWrongCodeSentWhileAnotherIsCheckedCountsIt)
{
    call("POST", "/v1/auth/sign-up", { { "email", "r@example.com" }, { "password", password } });
    const json wrong = { { "email", "r@example.com" }, { "code", "not-it" } };
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(call("POST", "/v1/auth/confirm-sign-up", wrong).status, 400) << i;

    // The code's check reads the clock: the second attempt goes in there.
    int readings = 0;
    Reply sentMeanwhile;
    onClockRead = [&] {
        if (++readings == 2)
            sentMeanwhile = call("POST", "/v1/auth/confirm-sign-up", wrong);
    };
    const auto first = call("POST", "/v1/auth/confirm-sign-up", wrong);
    onClockRead = nullptr;
    EXPECT_EQ(first.status, 400);
    EXPECT_EQ(sentMeanwhile.status, 429);
}

// A web page the user visits can send requests to the loopback port: its own
// origin, a host name of its own pointing at 127.0.0.1, or a body in a type a
// page may send without asking. None of them reaches a handler, so none
// creates an account, mails a code or counts as a failed sign-in.
TEST_F(LocalBackendTest, RequestsAWebPageCouldSendAreRefusedBeforeAnyHandler)
{
    signUpAndConfirm("k@example.com");
    const auto portText = std::to_string(port);
    const auto body = json { { "identifier", "k@example.com" }, { "password", "wrong" } }.dump();
    struct Case
    {
        const char* label;
        httplib::Headers headers;
        const char* contentType;
        int status; // 0: passes to the handler
    };
    const Case cases[] = {
        { "another host", { { "Host", "evil.example" } }, "application/json", 403 },
        { "another host on the port", { { "Host", "evil.example:" + portText } }, "application/json", 403 },
        { "the loopback address on another port", { { "Host", "127.0.0.1:1" } }, "application/json", 403 },
        { "a page's origin", { { "Origin", "https://evil.example" } }, "application/json", 403 },
        { "a blank origin", { { "Origin", "null" } }, "application/json", 403 },
        { "plain text", {}, "text/plain", 415 },
        { "a form", {}, "application/x-www-form-urlencoded", 415 },
        { "a body of no type", {}, "", 415 },
        { "localhost on the port", { { "Host", "localhost:" + portText } }, "application/json", 0 },
        { "JSON with its character set", {}, "application/json; charset=utf-8", 0 },
    };
    for (const auto& c : cases)
    {
        clock += 24 * 3600; // every earlier failure forgotten
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < 10; ++i)
        {
            const auto reply = client.Post("/v1/auth/sign-in", c.headers, body, c.contentType);
            ASSERT_TRUE(reply) << c.label;
            const auto answer = json::parse(reply->body, nullptr, false);
            if (c.status != 0)
            {
                EXPECT_EQ(reply->status, c.status) << c.label << " " << i;
                EXPECT_NE(answer.value("code", ""), "INVALID_CREDENTIALS") << c.label << " " << i;
            }
            else if (i < 3)
                EXPECT_EQ(answer.value("code", ""), "INVALID_CREDENTIALS") << c.label << " " << i;
        }
        // Refused requests left no back-off behind.
        const auto real = call("POST", "/v1/auth/sign-in", { { "identifier", "k@example.com" }, { "password", password } });
        EXPECT_EQ(real.status, c.status != 0 ? 200 : 429) << c.label;
    }

    // Nor does a page create an account or have a code mailed.
    httplib::Client client("127.0.0.1", port);
    const auto signUp = json { { "email", "page@example.com" }, { "password", password } }.dump();
    EXPECT_EQ(client.Post("/v1/auth/sign-up", signUp, "text/plain")->status, 415);
    EXPECT_EQ(client.Post("/v1/auth/sign-up", { { "Origin", "https://evil.example" } }, signUp, "application/json")->status, 403);
    EXPECT_EQ(client.Post("/v1/auth/password-reset/request", { { "Host", "evil.example" } }, R"({"email":"k@example.com"})", "application/json")
                  ->status,
              403);
    EXPECT_FALSE(server->store().findUserByEmail("page@example.com").has_value());
    EXPECT_EQ(outboxCode("k@example.com", "password_reset"), "");
    // A body-less request needs no type.
    EXPECT_EQ(client.Get("/v1/users/username-availability?username=free_name")->status, 200);
}

// Changing the password and deleting the account check the password too: they
// share the sign-in's back-off, so a session that leaked is no way to guess it.
TEST_F(LocalBackendTest, PasswordChecksOfASignedInAccountShareTheSignInBackOff)
{
    signUpAndConfirm("p@example.com");
    std::string access;
    const auto changePassword = [&](const std::string& typed) {
        return call("POST", "/v1/auth/change-password", { { "current_password", typed }, { "new_password", "N3w-secret!" } }, access);
    };
    const auto deleteAccount = [&](const std::string& typed) {
        return call("DELETE", "/v1/users/me", { { "confirmation_text", "DELETE" }, { "current_password", typed } }, access);
    };
    const auto signIn = [&](const std::string& typed) {
        return call("POST", "/v1/auth/sign-in", { { "identifier", "p@example.com" }, { "password", typed } });
    };
    struct Case
    {
        const char* label;
        std::function<Reply(const std::string&)> check;
        int refusedStatus;
    };
    const Case cases[] = {
        { "change of password", changePassword, 400 },
        { "deletion", deleteAccount, 401 },
    };
    // A day later every failure is forgotten; a fresh session for each round.
    const auto nextDay = [&] {
        clock += 24 * 3600;
        const auto session = signIn(password);
        ASSERT_EQ(session.status, 200);
        access = session.body["tokens"]["access_token"].get<std::string>();
    };
    for (const auto& c : cases)
    {
        nextDay();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(c.check("wrong").status, c.refusedStatus) << c.label << " " << i;
        // Locked: even the right password waits, here and at sign-in.
        const auto locked = c.check(password);
        EXPECT_EQ(locked.status, 429) << c.label;
        EXPECT_GE(retryAfterOf(locked), 1) << c.label;
        EXPECT_EQ(signIn(password).status, 429) << c.label;
    }
    // Failed sign-ins lock these checks alike.
    nextDay();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(signIn("wrong").status, 401) << i;
    EXPECT_EQ(changePassword(password).status, 429);
}

// The password check is a sign-in's slow step: an unknown address or name
// goes through one as a known account does, so the time taken tells nothing.
TEST_F(LocalBackendTest, SignInChecksOnePasswordForAnUnknownAccountAsForAKnownOne)
{
    signUpAndConfirm("t@example.com");
    const struct
    {
        std::string identifier;
        std::string password;
        int status;
    } cases[] = {
        { "t@example.com", "Wr0ng-guess!", 401 },
        { "t@example.com", password, 200 },
        { "ghost@example.com", "Wr0ng-guess!", 401 },
        { "ghost_name", "Wr0ng-guess!", 401 },
    };
    for (const auto& c : cases)
    {
        clock += 24 * 3600; // no back-off between the tries
        const auto before = server->store().passwordVerificationCount();
        EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", c.identifier }, { "password", c.password } }).status, c.status)
            << c.identifier;
        EXPECT_EQ(server->store().passwordVerificationCount() - before, 1u) << c.identifier;
    }
}

TEST_F(LocalBackendTest, ResendAnswersAlikeForVerifiedUnverifiedAndUnknownAddresses)
{
    signUpAndConfirm("v@example.com");
    call("POST", "/v1/auth/sign-up", { { "email", "u@example.com" }, { "password", password } });
    const auto verified = call("POST", "/v1/auth/resend-sign-up-code", { { "email", "v@example.com" } });
    const auto unverified = call("POST", "/v1/auth/resend-sign-up-code", { { "email", "u@example.com" } });
    const auto unknown = call("POST", "/v1/auth/resend-sign-up-code", { { "email", "x@example.com" } });
    for (const auto* reply : { &verified, &unverified, &unknown })
    {
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->raw, unverified.raw);
    }
}

TEST_F(LocalBackendTest, SignInTakesTheUsernameAsWellAsTheEmail)
{
    const auto session = signUpAndConfirm("n@example.com");
    ASSERT_EQ(call("PATCH", "/v1/users/me", withConsent({ { "username", "river_stone" } }), session["tokens"]["access_token"]).status, 200);
    const auto byName = call("POST", "/v1/auth/sign-in", { { "identifier", " River_Stone " }, { "password", password } });
    EXPECT_EQ(byName.status, 200);
    EXPECT_EQ(byName.body["user"]["email"], "n@example.com");
    EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", "river_stone" }, { "password", "wrong" } }).body["code"], "INVALID_CREDENTIALS");
    EXPECT_EQ(call("POST", "/v1/auth/sign-in", { { "identifier", "river" }, { "password", password } }).body["code"], "INVALID_CREDENTIALS");
}

TEST_F(LocalBackendTest, TheSocialStandInIsServedOnlyWithTheTestSwitch)
{
    start(settings(), SocialStandInMode::off);
    EXPECT_EQ(call("GET", "/oauth/authorize?response_type=code&redirect_uri=http%3A%2F%2F127.0.0.1%3A43819%2Foauth%2Fkakao").status, 404);
    EXPECT_EQ(call("GET", "/o/oauth2/v2/auth?response_type=code").status, 404);
    EXPECT_EQ(call("POST", "/v1/auth/social/sign-in", kakaoReauth("x")).status, 404);
}

TEST_F(LocalBackendTest, SocialGrantsExpireAndAreBounded)
{
    const auto stale = kakaoGrant(port, "s1@example.com");
    ASSERT_FALSE(stale.empty());
    clock += 10 * 60;
    EXPECT_EQ(call("POST", "/v1/auth/social/sign-in", kakaoReauth(stale)).body["code"], "INVALID_GRANT");

    const auto oldest = kakaoGrant(port, "s2@example.com");
    for (int i = 0; i < 64; ++i)
        kakaoGrant(port, "s2@example.com");
    EXPECT_EQ(call("POST", "/v1/auth/social/sign-in", kakaoReauth(oldest)).body["code"], "INVALID_GRANT");
    EXPECT_EQ(call("POST", "/v1/auth/social/sign-in", kakaoReauth(kakaoGrant(port, "s2@example.com"))).status, 200);
}

TEST_F(LocalBackendTest, ASocialAccountRecordsItsProviderAndIsDeletedWithAFreshSocialSignIn)
{
    const auto signedIn = call("POST", "/v1/auth/social/sign-in", kakaoReauth(kakaoGrant(port, "so@example.com")));
    ASSERT_EQ(signedIn.status, 200);
    EXPECT_EQ(signedIn.body["user"]["provider"], "kakao");
    const auto access = signedIn.body["tokens"]["access_token"].get<std::string>();
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), access).body["auth_provider"], "kakao");

    const json confirm = { { "confirmation_text", "DELETE" } };
    EXPECT_EQ(call("DELETE", "/v1/users/me", confirm, access).body["code"], "SOCIAL_REAUTH_REQUIRED");
    auto other = confirm;
    other["social_reauth"] = kakaoReauth(kakaoGrant(port, "someone-else@example.com"));
    EXPECT_EQ(call("DELETE", "/v1/users/me", other, access).body["code"], "SOCIAL_REAUTH_MISMATCH");
    auto used = confirm;
    used["social_reauth"] = kakaoReauth("not-a-grant");
    EXPECT_EQ(call("DELETE", "/v1/users/me", used, access).body["code"], "SOCIAL_REAUTH_MISMATCH");
    auto fresh = confirm;
    fresh["social_reauth"] = kakaoReauth(kakaoGrant(port, "so@example.com"));
    EXPECT_EQ(call("DELETE", "/v1/users/me", fresh, access).status, 200);
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), access).status, 401);
}

// Two sign-ups of one address side by side both find it free; the one whose
// account is made second answers as for a taken address, or, for a social
// sign-in, signs in to the account made meanwhile.
TEST_F(LocalBackendTest, AnAccountMadeMeanwhileWithTheSameAddressIsKept)
{
    const auto makeMeanwhile = [&](const std::string& email, const std::string& provider, int atReading) {
        auto readings = std::make_shared<int>(0);
        auto made = std::make_shared<std::string>();
        onClockRead = [this, email, provider, atReading, readings, made] {
            if (++*readings != atReading)
                return;
            tramelo::local_backend::AccountUser user;
            user.email = email;
            user.emailVerified = true;
            user.profile = json { { "auth_provider", provider } }.dump();
            *made = server->store().createUser(user, "Meanwhile-secret1!")->id;
        };
        return made;
    };

    // The store's reading of the clock as it makes the account.
    const auto first = makeMeanwhile("twice@example.com", "email", 1);
    const auto second = call("POST", "/v1/auth/sign-up", { { "email", "twice@example.com" }, { "password", password } });
    onClockRead = nullptr;
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body["code"], "UsernameExistsException");
    ASSERT_FALSE(first->empty());
    EXPECT_EQ(server->store().findUserByEmail("twice@example.com")->id, *first);

    // After the grant's reading of the clock.
    const auto grant = kakaoGrant(port, "social@example.com");
    const auto made = makeMeanwhile("social@example.com", "kakao", 2);
    const auto signedIn = call("POST", "/v1/auth/social/sign-in", kakaoReauth(grant));
    onClockRead = nullptr;
    ASSERT_EQ(signedIn.status, 200) << signedIn.raw;
    ASSERT_FALSE(made->empty());
    EXPECT_EQ(signedIn.body["user"]["user_id"], *made);
}

// The reply is the plain failure; whoever runs the backend reads the cause
// on its log, with the request's path but not its query.
TEST_F(LocalBackendTest, EveryHandlerAnswersAFailureAsAPlainJsonError)
{
    // A broken database makes each handler fail inside.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder.path() / "data" / "accounts.sqlite3").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "DROP TABLE sessions; DROP TABLE users;", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>> {
             { "GET", "/v1/users/username-availability?username=river" }, { "POST", "/v1/auth/social/sign-in" } })
    {
        const auto reply = method == "GET" ? call(method, path) : call(method, path, kakaoReauth(kakaoGrant(port, "b@example.com")));
        EXPECT_EQ(reply.status, 500) << path;
        EXPECT_EQ(reply.body["code"], "INTERNAL_ERROR") << path;
        EXPECT_EQ(reply.headers.count("EXCEPTION_WHAT"), 0u) << path;
        EXPECT_EQ(reply.raw.find("no such table"), std::string::npos) << reply.raw;
    }
    const auto written = log.str();
    for (const auto* line : { "internal error on GET /v1/users/username-availability: ", "internal error on POST /v1/auth/social/sign-in: " })
    {
        const auto at = written.find(line);
        ASSERT_NE(at, std::string::npos) << line << "\n" << written;
        EXPECT_NE(written.substr(at, written.find('\n', at) - at).find("no such table"), std::string::npos) << written;
    }
    EXPECT_EQ(written.find("river"), std::string::npos) << "the query stays off the log:\n" << written;
}

// An outbox the data folder cannot keep costs no sign-up: the code still
// reaches the log, with the reason the outbox lacks it.
TEST_F(LocalBackendTest, ACodeTheOutboxCannotKeepStillReachesTheLogWithTheReason)
{
    std::filesystem::create_directories(folder.path() / "data" / "outbox.jsonl");
    const auto reply = call("POST", "/v1/auth/sign-up", { { "email", "o@example.com" }, { "password", password } });
    EXPECT_EQ(reply.status, 200) << reply.raw;
    const auto written = log.str();
    EXPECT_NE(written.find("outbox not written: outbox.jsonl could not be opened"), std::string::npos) << written;
    EXPECT_NE(written.find("code for o@example.com (sign_up): "), std::string::npos) << written;
}

// Feedback the data folder cannot keep is not thanked for: the client is
// answered the plain failure (and may try again), the log says why.
TEST_F(LocalBackendTest, FeedbackThatCannotBeKeptIsAnsweredAsAFailureWithItsCauseOnTheLog)
{
    const auto token = signUpAndConfirm("f@example.com")["tokens"]["access_token"].get<std::string>();
    std::filesystem::create_directories(folder.path() / "data" / "feedback.jsonl");
    const json feedback = { { "category", "feedback" }, { "source", "home" }, { "message", "Hello" },
                            { "allow_email_contact", false }, { "client", json::object() } };
    const auto reply = call("POST", "/v1/feedback", feedback, token);
    EXPECT_EQ(reply.status, 500) << reply.raw;
    EXPECT_EQ(reply.body.value("code", ""), "INTERNAL_ERROR");
    EXPECT_NE(log.str().find("internal error on POST /v1/feedback: feedback.jsonl could not be opened"), std::string::npos) << log.str();
}

// Text that is not UTF-8 is refused wherever a request carries it, before
// anything is stored, so no account is ever made that no reply can carry.
TEST_F(LocalBackendTest, RequestTextThatIsNotUtf8IsRefusedBeforeAnythingIsStored)
{
    struct Case
    {
        const char* name;
        std::string email;
        bool utf8;
    };
    const Case cases[] = {
        { "a lone 0xFF", "\xff", false },
        { "a continuation byte without a lead", "a\x80@example.com", false },
        { "an overlong slash", "\xc0\xaf@example.com", false },
        { "an encoded surrogate", "\xed\xa0\x80@example.com", false },
        { "past U+10FFFF", "\xf4\x90\x80\x80@example.com", false },
        { "cut inside a character", "caf\xc3", false },
        { "Korean and an umlaut", "j\xc3\xbcrgen.\xed\x95\x9c@example.com", true },
        { "four bytes", "\xf0\x9f\x8e\xb5@example.com", true },
    };
    httplib::Client client("127.0.0.1", port);
    for (const auto& c : cases)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto authorization = kakaoAuthorize(port, c.email);
            if (! c.utf8)
            {
                EXPECT_EQ(authorization.status, 400) << c.name;
                EXPECT_EQ(authorization.body["code"], "INVALID_REQUEST") << c.name;
                continue;
            }
            ASSERT_EQ(authorization.status, 302) << c.name;
            const auto signedIn = call("POST", "/v1/auth/social/sign-in", kakaoReauth(authorization.code));
            EXPECT_EQ(signedIn.status, 200) << c.name;
            EXPECT_EQ(signedIn.body["user"]["email"], c.email) << c.name;
        }
        EXPECT_EQ(server->store().findUserByEmail(c.email).has_value(), c.utf8) << c.name;

        // The same text in a JSON body or another query.
        const auto body = "{\"identifier\":\"" + c.email + "\",\"password\":\"" + password + "\"}";
        const auto signIn = client.Post("/v1/auth/sign-in", body, "application/json");
        ASSERT_TRUE(signIn) << c.name;
        EXPECT_EQ(signIn->status, c.utf8 ? 401 : 400) << c.name;
        const auto lookup = client.Get(("/v1/users/username-availability?username=" + httplib::detail::encode_query_param(c.email)).c_str());
        ASSERT_TRUE(lookup) << c.name;
        EXPECT_EQ(lookup->status, c.utf8 ? 200 : 400) << c.name;
    }
}

// Copying or writing a JSON value recurses once a level: a signed-in client's
// feedback whose "client" nests as deep as the payload limit allows would
// overflow the server's stack. Bodies nested past any the app sends are
// refused before a handler runs; brackets inside a text are no nesting.
TEST_F(LocalBackendTest, ARequestBodyNestedPastTheLimitIsRefusedBeforeAnyHandler)
{
    const auto token = signUpAndConfirm("n@example.com")["tokens"]["access_token"].get<std::string>();
    const auto feedbackWith = [](const std::string& client, const std::string& message = "Hello") {
        return R"({"category":"feedback","source":"home","message":")" + message + R"(","allow_email_contact":false,"client":)" + client
               + "}";
    };
    const auto nested = [](std::size_t levels) { return "{\"a\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}"; };
    const auto limit = tramelo::local_backend::maxRequestNesting;
    struct Case
    {
        const char* label;
        std::string body;
        int status;
    };
    const Case cases[] = {
        { "a client nested as deep as the payload allows", feedbackWith(nested(30000)), 400 },
        { "one level past the limit", feedbackWith(nested(limit)), 400 },
        { "at the limit", feedbackWith(nested(limit - 1)), 200 },
        { "brackets inside the message", feedbackWith(R"({"platform":"linux"})", std::string(200, '[') + "\\\"{"), 200 },
    };
    httplib::Client client("127.0.0.1", port);
    const httplib::Headers headers { { "Authorization", "Bearer " + token } };
    for (const auto& c : cases)
    {
        const auto reply = client.Post("/v1/feedback", headers, c.body, "application/json");
        ASSERT_TRUE(reply) << c.label;
        EXPECT_EQ(reply->status, c.status) << c.label;
        if (c.status == 400)
            EXPECT_EQ(json::parse(reply->body, nullptr, false).value("code", ""), "INVALID_REQUEST") << c.label;
    }
    EXPECT_EQ(call("GET", "/v1/users/me", json::object(), token).status, 200);
}

TEST_F(LocalBackendTest, ASecondServerCannotTakeTheSamePort)
{
    std::ostringstream otherLog;
    LocalBackendServer other(folder.path() / "other", settings(), SocialStandInMode::off, otherLog);
    EXPECT_EQ(other.bind(port), -1);
}
} // namespace

// The store creates its files with their mode; a process-wide umask change
// would race with every other thread creating files.
namespace
{
std::atomic<int> umaskCalls { 0 };
}

extern "C" mode_t umask(mode_t mask)
{
    ++umaskCalls;
    static const auto real = reinterpret_cast<mode_t (*)(mode_t)>(dlsym(RTLD_NEXT, "umask"));
    return real(mask);
}

namespace
{
// Attempts sent side by side all pass the check before any of them has
// failed, unless each counts as failed from its start.
TEST(AttemptThrottle, AttemptsInFlightCountTowardsTheBackOff)
{
    tramelo::local_backend::AttemptThrottle throttle({ 3, 1, 15 * 60, 60 * 60 });
    const std::int64_t now = 1'000;
    std::vector<tramelo::local_backend::AttemptThrottle::Begun> begun;
    for (int i = 0; i < 3; ++i)
    {
        begun.push_back(throttle.beginAttempt("user:a", now));
        EXPECT_EQ(begun.back().wait, 0) << i;
    }
    EXPECT_GT(throttle.beginAttempt("user:a", now).wait, 0);
    EXPECT_EQ(throttle.beginAttempt("user:b", now).wait, 0);

    // Attempts that turn out not to have failed leave no wait behind; one
    // that stays failed keeps its count.
    throttle.withdrawAttempt("user:a", begun[2]);
    throttle.withdrawAttempt("user:a", begun[1]);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(throttle.beginAttempt("user:a", now).wait, 0) << i;
    EXPECT_GT(throttle.beginAttempt("user:a", now).wait, 0);
}

// An attempt that succeeds after the failures' lock is over must not leave
// the next lock of the back-off, which its own start set, behind.
TEST(AttemptThrottle, AWithdrawnAttemptLeavesTheKeyAsItWas)
{
    tramelo::local_backend::AttemptThrottle throttle({ 3, 1, 15 * 60, 60 * 60 });
    for (int i = 0; i < 3; ++i)
        throttle.beginAttempt("user:a", 1'000);
    const auto succeeded = throttle.beginAttempt("user:a", 1'010);
    ASSERT_EQ(succeeded.wait, 0);
    throttle.withdrawAttempt("user:a", succeeded);
    EXPECT_EQ(throttle.beginAttempt("user:a", 1'010).wait, 0);

    // Nor does it keep old failures from being forgotten after the quiet spell.
    throttle.withdrawAttempt("user:a", throttle.beginAttempt("user:a", 1'000 + 3'000));
    throttle.beginAttempt("user:a", 1'010 + 3'600);
    EXPECT_EQ(throttle.beginAttempt("user:a", 1'010 + 3'600).wait, 0);
}

// Two sign-ups of one address sent side by side both find it free; the
// second must be refused, not fail inside the database.
TEST(AccountStoreAccounts, ASecondAccountOfAnAddressIsRefusedAndTheFirstKept)
{
    tramelo::testing::TemporaryFolder folder;
    tramelo::local_backend::AccountStoreSettings settings;
    settings.cheapPasswordHashing = true;
    tramelo::local_backend::AccountStore store(folder.path() / "data", settings);
    tramelo::local_backend::AccountUser user;
    user.email = "twice@example.com";
    const auto first = store.createUser(user, "First-secret1!");
    ASSERT_TRUE(first.has_value());
    std::optional<tramelo::local_backend::AccountUser> second;
    EXPECT_NO_THROW(second = store.createUser(user, "Second-secret1!"));
    EXPECT_FALSE(second.has_value());
    EXPECT_EQ(store.findUserByEmail("twice@example.com")->id, first->id);
    EXPECT_TRUE(store.passwordMatches(first->id, "First-secret1!"));
    EXPECT_FALSE(store.passwordMatches(first->id, "Second-secret1!"));
}

TEST(AccountStoreFiles, AreMadeOwnerOnlyWithoutChangingTheProcessUmask)
{
    tramelo::testing::TemporaryFolder folder;
    const auto before = umaskCalls.load();
    tramelo::local_backend::AccountStoreSettings settings;
    settings.cheapPasswordHashing = true;
    tramelo::local_backend::AccountStore store(folder.path() / "data", settings);
    EXPECT_EQ(umaskCalls.load(), before);
    struct stat info {};
    ASSERT_EQ(::stat((folder.path() / "data" / "accounts.sqlite3").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
} // namespace

namespace
{
// A sign-up completes with the profile; a user who never agreed is never
// recorded as a completed sign-up, whatever a client sends.
TEST_F(LocalBackendTest, ASignUpCompletionWithoutTheRequiredConsentIsRefused)
{
    const auto session = signUpAndConfirm("c1@example.com");
    const auto access = session["tokens"]["access_token"].get<std::string>();
    const json refusals[] = {
        { { "username", "river" } },
        { { "username", "river" }, { "accepted_terms_version", "2026-03-22" } },
        { { "username", "river" }, { "accepted_terms_version", " " }, { "accepted_privacy_version", "2026-10-26" } },
        { { "username", "river" }, { "accepted_terms_version", nullptr }, { "accepted_privacy_version", nullptr }, { "accepted_at", nullptr } },
    };
    for (const auto& body : refusals)
    {
        const auto refused = call("PATCH", "/v1/users/me", body, access);
        EXPECT_EQ(refused.status, 400) << body.dump();
        EXPECT_EQ(refused.body["code"], "CONSENT_REQUIRED") << body.dump();
    }
    const auto untouched = call("GET", "/v1/users/me", json::object(), access).body;
    EXPECT_TRUE(untouched["username"].is_null());
    EXPECT_EQ(untouched["onboarding_state"], "bootstrap_only");

    // What the create-account screen syncs (its choices, unticked terms as null) is no completion and is kept.
    const auto staged = call("PATCH", "/v1/users/me",
                             { { "newsletter_opt_in", true }, { "accepted_terms_version", nullptr }, { "accepted_privacy_version", nullptr } }, access);
    EXPECT_EQ(staged.status, 200);
    EXPECT_EQ(staged.body["newsletter_opt_in"], true);

    const auto completed = call("PATCH", "/v1/users/me", withConsent({ { "username", "river" } }), access);
    EXPECT_EQ(completed.status, 200);
    EXPECT_EQ(completed.body["onboarding_state"], "signup_complete");
    // Once complete, the username changes on its own.
    EXPECT_EQ(call("PATCH", "/v1/users/me", { { "username", "river_2" } }, access).body["username"], "river_2");
}
} // namespace
