#pragma once

// The local backend's account database (SQLite): users with Argon2id password
// hashes, sessions whose tokens are stored only as hashes, and one-time codes.
// Thread-safe: one connection behind a mutex (the HTTP server serves requests
// on several threads).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

struct sqlite3;

namespace tramelo::local_backend
{

struct AccountUser
{
    std::string id;
    std::string email;
    std::string displayName;
    std::string givenName;
    std::string familyName;
    std::string birthdate;
    std::string locale;
    bool emailVerified = false;
    std::int64_t createdAt = 0; // seconds since the epoch
    std::string profile = "{}"; // the rest of the app profile record, a JSON object
};

// What a client holds: never stored, only their hashes.
struct IssuedSession
{
    std::string accessToken;
    std::string idToken;
    std::string refreshToken; // "rt_<session>_<secret>"
    std::int64_t expiresAt = 0;
};

struct AccountStoreSettings
{
    std::int64_t accessTokenSeconds = 3600;
    std::int64_t refreshTokenSeconds = 30 * 24 * 3600;
    std::int64_t codeSeconds = 20 * 60;
    int codeTries = 5;
    // Argon2id cost; the minimum keeps tests fast.
    bool cheapPasswordHashing = false;
    // When set, the Argon2id operations and memory (bytes) in place of the two levels above.
    std::optional<std::pair<unsigned long long, std::size_t>> passwordHashCost;
    std::function<std::int64_t()> now; // seconds since the epoch; empty: the system clock
};

enum class CodeCheck
{
    accepted,
    wrong,
    missingOrExpired,
    // Every try of the code's lifetime is spent; a fresh code brings none back.
    triesUsedUp,
};

struct CodeCheckResult
{
    CodeCheck outcome = CodeCheck::missingOrExpired;
    std::int64_t retryAfterSeconds = 0; // with triesUsedUp
};

enum class ProfileChange
{
    saved,
    refused,       // change returned false
    usernameTaken, // another account holds the user name
    userGone,      // no such user (any more)
};

struct ProfileChangeResult
{
    ProfileChange outcome = ProfileChange::userGone;
    AccountUser user;
};

class AccountStore
{
public:
    // Opens or creates "accounts.sqlite3" in the folder (made 0700, the file 0600).
    AccountStore(const std::filesystem::path& dataDir, AccountStoreSettings settings);
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    std::int64_t now() const;

    std::optional<AccountUser> findUserByEmail(const std::string& email);
    // The account of an e-mail or, failing that, of a user name (either in any case).
    std::optional<AccountUser> findUserByLogin(const std::string& emailOrUsername);
    std::optional<AccountUser> findUserById(const std::string& id);
    // None, storing nothing, when the e-mail already has an account (a sign-up
    // sent side by side with another for the same address).
    std::optional<AccountUser> createUser(AccountUser user, const std::string& password);
    bool passwordMatches(const std::string& userId, const std::string& password);
    // The same work as passwordMatches for a sign-in without an account, so
    // that the answer's time does not tell which addresses have one.
    void checkPasswordOfNoAccount(const std::string& password);
    void setPassword(const std::string& userId, const std::string& password);
    void setEmailVerified(const std::string& userId);
    // Whether another account's profile holds the user name (compared in lower case).
    bool isUsernameTaken(const std::string& username);
    // Writes the names, birth date, locale and profile of the user; false,
    // writing nothing, when another account holds the profile's user name
    // (compared as isUsernameTaken does).
    bool saveProfile(const AccountUser& user);
    // Reads the user, lets change edit it and writes it as saveProfile does,
    // under one lock: a change another session of the account sends at the
    // same moment lands before or after this one, never under it. change
    // runs inside the lock (it must not call the store) and returns false to
    // write nothing. The user comes back as stored, or as read when refused.
    ProfileChangeResult changeProfile(const std::string& userId, const std::function<bool(AccountUser&)>& change);
    void deleteUser(const std::string& userId);

    // A fresh random 6-digit code for the purpose, replacing any earlier one.
    // The tries are counted per lifetime: a code issued while an earlier
    // one's lifetime runs inherits the tries left of it.
    std::string issueCode(const std::string& email, const std::string& purpose);
    // A code is used up when accepted; after the last wrong try no code for
    // the address and purpose is accepted until that lifetime has ended.
    CodeCheckResult checkCode(const std::string& email, const std::string& purpose, const std::string& code);

    IssuedSession createSession(const std::string& userId);
    // The user of a valid access or ID token, and its session id.
    std::optional<std::pair<AccountUser, std::string>> userForBearer(const std::string& token);
    // The session a sign-out with the token ends: that of a valid bearer, or
    // the one whose last renewal replaced this access token while that
    // renewal's tokens are unused (its reply may never have arrived).
    std::optional<std::string> sessionToSignOut(const std::string& token);
    // Rotates the refresh token; none when unknown, revoked or expired.
    std::optional<std::pair<AccountUser, IssuedSession>> refresh(const std::string& refreshToken);
    void revokeSession(const std::string& sessionId);
    void revokeSessionsOf(const std::string& userId);

    // Password hashes checked so far: the slow step, which a sign-in does
    // once whether or not the account exists.
    std::uint64_t passwordVerificationCount() const { return passwordVerifications.load(std::memory_order_relaxed); }

private:
    IssuedSession issueTokens(const std::string& sessionId);
    // The bodies of findUserById and saveProfile, for callers holding the lock.
    std::optional<AccountUser> userByIdLocked(const std::string& id);
    bool writeProfileLocked(const AccountUser& user);
    std::string hashPassword(const std::string& password) const;
    bool verify(const std::string& hash, const std::string& password);

    sqlite3* db = nullptr;
    AccountStoreSettings settings;
    std::string noAccountPasswordHash;
    std::atomic<std::uint64_t> passwordVerifications { 0 };
    std::mutex mutex;
};

} // namespace tramelo::local_backend
