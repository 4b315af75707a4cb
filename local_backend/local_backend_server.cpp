/*
 * Serves the account, profile and feedback routes over HTTP on the loopback address. The
 * constructor opens the store, sets the socket and exception hooks and registers the routes; the
 * caller then runs bind before listen, and stop ends the serving. A route reads its fields from
 * the parsed JSON body, resolves the bearer token where it needs a signed-in user, calls the
 * AccountStore and builds its reply with the helpers at the top. Sign-ins and code checks go
 * through throttles shared by the handler threads: an attempt is charged to account and client
 * before the check and taken back if it did not fail.
 */
#include "local_backend/local_backend_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

namespace tramelo::local_backend
{
namespace
{
// The sign-in identifier passes through here too, so a user name is also looked up, and throttled,
// in lower case.
std::string normalisedEmail(const std::string& email)
{
    return backendLowerTrimmed(email);
}

bool looksLikeBackendEmail(const std::string& email)
{
    const auto at = email.find('@');
    return at != std::string::npos && at > 0 && email.find('.', at) != std::string::npos && email.back() != '.'
           && std::none_of(email.begin(), email.end(), [](unsigned char c) { return std::isspace(c); });
}

// Surrounding blanks count neither towards the length nor as the symbol: "Abcdef1!" passes with
// its 8 bytes, while "Abcdefg1 " fails for want of a symbol. A blank inside the password does
// count as one.
bool passwordMeetsBackendRules(const std::string& typed)
{
    const auto password = backendTrimmed(typed);
    const auto any = [&password](auto test) { return std::any_of(password.begin(), password.end(), test); };
    return password.size() >= 8 && any([](unsigned char c) { return c >= 'A' && c <= 'Z'; })
           && any([](unsigned char c) { return c >= 'a' && c <= 'z'; }) && any([](unsigned char c) { return c >= '0' && c <= '9'; })
           && any([](unsigned char c) { return ! std::isalnum(c); });
}

// A missing key and a value that is not a string both read as empty text, so the handlers need
// only one test for "not given" and a number in place of a string throws nothing.
std::string textAt(const BackendJson& body, const char* key)
{
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Gives, for example, "1970-01-01T00:00:00Z" for 0. gmtime_r fills a local struct, where plain
// gmtime would share one static buffer between the handler threads.
std::string isoUtc(std::int64_t seconds)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Text that does not parse, or parses to something other than an object, yields an empty object,
// so callers may use find on the result without checking it.
BackendJson storedProfile(const AccountUser& user)
{
    auto profile = BackendJson::parse(user.profile, nullptr, false);
    return profile.is_object() ? profile : BackendJson::object();
}

// "email", or the social provider the account was made with.
std::string providerOf(const AccountUser& user)
{
    const auto profile = storedProfile(user);
    const auto found = profile.find("auth_provider");
    return found != profile.end() && found->is_string() ? found->get<std::string>() : std::string("email");
}

BackendJson userAttributes(const AccountUser& user)
{
    return { { "user_id", user.id }, { "email", user.email }, { "email_verified", user.emailVerified },
             { "display_name", user.displayName }, { "provider", providerOf(user) }, { "created_at", isoUtc(user.createdAt) } };
}

// The profile keys a client may change, and the kind each takes.
enum class ProfileValue
{
    // Text is stored trimmed. For the keys kept in the JSON profile, blank text is stored as null;
    // for those with a field of their own, null becomes empty text.
    textOrNull,
    flag,
};

// The PATCH route walks this list and not the body, so a key missing here is ignored when a client
// sends it. That keeps auth_provider, onboarding_state and updated_at out of a client's direct
// reach; deletion relies on the first to choose how the user must confirm.
const std::pair<const char*, ProfileValue> patchableProfileKeys[] = {
    { "display_name", ProfileValue::textOrNull },  { "username", ProfileValue::textOrNull },
    { "given_name", ProfileValue::textOrNull },    { "family_name", ProfileValue::textOrNull },
    { "birthdate", ProfileValue::textOrNull },     { "music_profile", ProfileValue::textOrNull },
    { "avatar_url", ProfileValue::textOrNull },    { "bio", ProfileValue::textOrNull },
    { "accepted_terms_version", ProfileValue::textOrNull }, { "accepted_privacy_version", ProfileValue::textOrNull },
    { "accepted_at", ProfileValue::textOrNull },   { "newsletter_opt_in", ProfileValue::flag },
    { "newsletter_opt_in_at", ProfileValue::textOrNull }, { "telemetry_enabled", ProfileValue::flag },
    { "comment_training_enabled", ProfileValue::flag }, { "telemetry_enabled_at", ProfileValue::textOrNull },
    { "locale_code", ProfileValue::textOrNull },
};

// The fallback stands in only for an absent key. A stored null is returned as null: a locale_code
// once cleared stays null in the record and does not fall back to the user's locale.
BackendJson profileValueOr(const BackendJson& profile, const char* key, BackendJson fallback)
{
    const auto found = profile.find(key);
    return found != profile.end() ? *found : fallback;
}

BackendJson textOrNull(const std::string& text)
{
    return text.empty() ? BackendJson(nullptr) : BackendJson(text);
}

// The app profile record: 27 keys, in the record's order.
BackendJson profileRecord(const AccountUser& user)
{
    // Identity, names and birth date come from the user's own fields, the rest from the JSON
    // profile or a default. The record is built key by key because BackendJson keeps insertion
    // order, so moving a line changes the order in the reply.
    const auto profile = storedProfile(user);
    BackendJson record = BackendJson::object();
    record["user_id"] = user.id;
    record["email"] = user.email;
    record["display_name"] = user.displayName;
    record["email_verified"] = user.emailVerified;
    record["cognito_username"] = user.email;
    record["auth_provider"] = providerOf(user);
    record["username"] = profileValueOr(profile, "username", nullptr);
    record["given_name"] = textOrNull(user.givenName);
    record["family_name"] = textOrNull(user.familyName);
    record["birthdate"] = textOrNull(user.birthdate);
    for (const char* key : { "music_profile", "avatar_url", "bio" })
        record[key] = profileValueOr(profile, key, nullptr);
    record["profile_status"] = "active";
    record["onboarding_state"] = profileValueOr(profile, "onboarding_state", "bootstrap_only");
    for (const char* key : { "accepted_terms_version", "accepted_privacy_version", "accepted_at" })
        record[key] = profileValueOr(profile, key, nullptr);
    record["newsletter_opt_in"] = profileValueOr(profile, "newsletter_opt_in", false);
    record["newsletter_opt_in_at"] = profileValueOr(profile, "newsletter_opt_in_at", nullptr);
    record["telemetry_enabled"] = profileValueOr(profile, "telemetry_enabled", true);
    record["comment_training_enabled"] = profileValueOr(profile, "comment_training_enabled", false);
    record["telemetry_enabled_at"] = profileValueOr(profile, "telemetry_enabled_at", nullptr);
    // Until the profile holds a locale_code of its own, the locale given at sign-up is shown.
    record["locale_code"] = profileValueOr(profile, "locale_code", textOrNull(user.locale));
    record["created_at"] = isoUtc(user.createdAt);
    // An account whose profile was never changed reports its creation time here.
    record["updated_at"] = profileValueOr(profile, "updated_at", isoUtc(user.createdAt));
    record["last_seen_at"] = nullptr;
    return record;
}

// The type is tested first, as get on a null or a number would throw.
bool isFilledText(const BackendJson& value)
{
    return value.is_string() && ! backendTrimmed(value.get<std::string>()).empty();
}

// The lifetime is sent both as seconds left and as a point in time: an expiry of 5000 at a now of
// 1400 gives expires_in 3600. The clock passed in should be the store's, which callers get from
// now(), or the two would disagree when the settings replace the clock.
BackendJson sessionReply(const AccountUser& user, const IssuedSession& issued, std::int64_t now)
{
    BackendJson tokens = { { "access_token", issued.accessToken }, { "id_token", issued.idToken },
                           { "refresh_token", issued.refreshToken }, { "expires_in", issued.expiresAt - now },
                           { "expires_at_utc", isoUtc(issued.expiresAt) } };
    return { { "tokens", std::move(tokens) }, { "user", userAttributes(user) } };
}

// Searching backwards from position 0 can match only at the very start, which makes this a prefix
// test; 7 is the length of "Bearer " with its blank. A missing header or another scheme gives an
// empty token, which is left to the store to look up.
std::string bearerOf(const httplib::Request& request)
{
    const auto header = request.get_header_value("Authorization");
    if (header.rfind("Bearer ", 0) != 0)
        return {};
    return backendTrimmed(header.substr(7));
}

const char* const sessionInvalidMessage = "Session expired. Please sign in again.";
// The app's profile form shows it under the user name.
const char* const usernameTakenMessage = "That username is already taken.";

// A few mistakes are free; then each failure doubles the wait, up to 15
// minutes. One client trying many accounts is allowed more before its waits
// begin.
constexpr AttemptThrottleRules accountAttemptRules { 3, 1, 15 * 60, 60 * 60 };
// The first number is the failure that already locks: the tenth one locks the client for 1 second,
// the eleventh for 2.
constexpr AttemptThrottleRules clientAttemptRules { 10, 1, 15 * 60, 60 * 60 };

std::string clientKey(const httplib::Request& request)
{
    // A local program may connect from any address of 127.0.0.0/8: they are
    // all one client, or each would bring a fresh back-off.
    if (request.remote_addr.rfind("127.", 0) == 0)
        return "client:loopback";
    return "client:" + request.remote_addr;
}
} // namespace

// accounts is built from the member dataDir, since the parameter has been moved from by then.
// Members are initialised in the order of their declaration, so dataDir has to be declared ahead
// of accounts.
LocalBackendServer::LocalBackendServer(std::filesystem::path dataDirToUse, AccountStoreSettings settings, SocialStandInMode socialStandIn,
                                       std::ostream& logToUse)
    : dataDir(std::move(dataDirToUse)), log(logToUse),
      accounts(std::make_unique<AccountStore>(dataDir, std::move(settings))), server(std::make_unique<httplib::Server>()),
      signInFailures(accountAttemptRules), codeFailures(accountAttemptRules), clientFailures(clientAttemptRules)
{
    // Debian's build sets SO_REUSEPORT by default, which would let another
    // process of the user bind this port too and take a share of the
    // requests: SO_REUSEADDR only, so a second bind fails.
    server->set_socket_options([](int sock) {
        // Setting this callback replaces the library's default socket options, so what is not set
        // here is not set at all.
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Anything thrown outside a handler's wrapper answers the same plain
    // failure, not the library's 500 carrying the exception's text.
    server->set_exception_handler([this](const httplib::Request& request, httplib::Response& response, std::exception_ptr failure) {
        log.line(internalErrorLine(request, failure));
        replyInternalError(response);
    });
    if (socialStandIn == SocialStandInMode::forTests)
        social = std::make_unique<SocialStandIn>(*accounts, log, [this](const AccountUser& user) {
            return sessionReply(user, accounts->createSession(user.id), accounts->now());
        });
    addRoutes();
}

// Charges one attempt to two keys, the account's and the client's, and returns what was changed so
// that attemptDidNotFail can undo it. With a wait above 0 neither key keeps a charge and the
// caller must refuse without checking anything.
LocalBackendServer::BegunAttempt LocalBackendServer::beginAttempt(AttemptThrottle& perAccount, const std::string& account,
                                                                  const httplib::Request& request)
{
    const auto now = accounts->now();
    BegunAttempt begun;
    begun.account = perAccount.beginAttempt(account, now);
    // A locked account ends it here, before the client is charged: being told to wait does not
    // bring the client nearer to its own lock.
    if (begun.account.wait > 0)
    {
        begun.wait = begun.account.wait;
        return begun;
    }
    begun.client = clientFailures.beginAttempt(clientKey(request), now);
    if (begun.client.wait > 0)
    {
        // The account was charged a moment ago, but the attempt will not take place. Without the
        // withdrawal a locked client could push up the failures of accounts whose secrets were
        // never checked.
        perAccount.withdrawAttempt(account, begun.account);
        begun.wait = begun.client.wait;
    }
    return begun;
}

// Takes back this one attempt on both keys. The client's earlier failures stay, so signing in to
// one account does not wipe out what the same client failed on others. It must get the account key
// and the Begun that beginAttempt worked with.
void LocalBackendServer::attemptDidNotFail(AttemptThrottle& perAccount, const std::string& account, const httplib::Request& request,
                                           const BegunAttempt& begun)
{
    perAccount.withdrawAttempt(account, begun.account);
    clientFailures.withdrawAttempt(clientKey(request), begun.client);
}

// On false the response is already filled in, with 429 or with the caller's own refusal, and the
// caller has only to return. The refusal is a parameter because changing a password and deleting
// an account answer a wrong one differently.
bool LocalBackendServer::passwordAccepted(const AccountUser& user, const std::string& password, const httplib::Request& request,
                                          httplib::Response& response, int refusalStatus, const char* refusalCode,
                                          const char* refusalMessage)
{
    // The sign-in's key: every check of one account's password draws on the
    // same back-off, so a session that leaked is no way around it.
    const auto account = "user:" + user.id;
    const auto begun = beginAttempt(signInFailures, account, request);
    if (begun.wait > 0)
    {
        replyTooManyAttempts(response, begun.wait);
        return false;
    }
    // Nothing is undone on this path: the charge made at the start is what records the failure.
    if (! accounts->passwordMatches(user.id, password))
    {
        replyError(response, refusalStatus, refusalCode, refusalMessage);
        return false;
    }
    // This matters for the client's key, since the next line erases the account's entry
    // altogether.
    attemptDidNotFail(signInFailures, account, request, begun);
    signInFailures.forget(account);
    return true;
}

// Like passwordAccepted, it has replied already when it returns false. The key holds the address
// but not the purpose, so wrong sign-up codes and wrong reset codes for one address add up in the
// same back-off.
bool LocalBackendServer::codeAccepted(const std::string& email, const std::string& purpose, const std::string& code,
                                      const httplib::Request& request, httplib::Response& response, const char* refusalCode)
{
    const auto account = "code:" + email;
    const auto begun = beginAttempt(codeFailures, account, request);
    if (begun.wait > 0)
    {
        replyTooManyAttempts(response, begun.wait);
        return false;
    }
    const auto checked = accounts->checkCode(email, purpose, code);
    // With the tries used up the store has its own wait running, so the throttle's charge is taken
    // back and does not lengthen it. After an accepted code only this attempt is withdrawn;
    // earlier failures of the address stay until they are forgotten with time.
    if (checked.outcome == CodeCheck::accepted || checked.outcome == CodeCheck::triesUsedUp)
        attemptDidNotFail(codeFailures, account, request, begun);
    if (checked.outcome == CodeCheck::accepted)
        return true;
    if (checked.outcome == CodeCheck::triesUsedUp)
    {
        replyTooManyAttempts(response, checked.retryAfterSeconds);
        return false;
    }
    // A wrong code and a missing or expired one get the same answer.
    replyError(response, 400, refusalCode, "Invalid or expired verification code.");
    return false;
}

// Members are destroyed only after this body, so the server is told to stop while the store and
// the log its handlers use still exist.
LocalBackendServer::~LocalBackendServer()
{
    stop();
}

// Returns the port in use, or -1 when it could not be bound. With 0 the system picks a free port,
// and the return value is the only place here where the caller learns which.
int LocalBackendServer::bind(int port)
{
    // Loopback only: the server holds accounts and must not be reachable from the network.
    if (port == 0)
        return server->bind_to_any_port("127.0.0.1");
    return server->bind_to_port("127.0.0.1", port) ? port : -1;
}

// Blocks the calling thread until the server stops, so stop has to come from another one. It needs
// a successful bind first.
void LocalBackendServer::listen()
{
    server->listen_after_bind();
}

void LocalBackendServer::stop()
{
    if (server != nullptr)
        server->stop();
}

bool LocalBackendServer::isRunning() const
{
    return server->is_running();
}

// Adds one record as one line. Both callers pass the output of dump, which escapes line breaks
// inside strings, so a record cannot spread over two lines. Any failure is thrown as a
// system_error: deliverCode catches it, while the feedback route lets it become a 500.
void LocalBackendServer::appendPrivateLine(const std::string& fileName, const std::string& json)
{
    const std::lock_guard lock(outboxMutex);
    const auto text = json + "\n";
    const auto file = dataDir / fileName;
    // The mode 0600 applies only when this call creates the file; an existing one keeps its
    // permissions. O_APPEND puts each write at the current end, even if another process has added
    // to the file since it was opened.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), fileName + " could not be opened");
    // One write, so lines of other writers never land inside this one.
    const auto written = ::write(fd, text.data(), text.size());
    // Kept now because close may overwrite errno.
    const int writeError = errno;
    ::close(fd);
    // A short write returns a positive count and sets no errno, so it is reported as a full disk.
    if (written != static_cast<ssize_t>(text.size()))
        throw std::system_error(written < 0 ? writeError : ENOSPC, std::generic_category(), fileName + " was not written whole");
}

void LocalBackendServer::deliverCode(const std::string& email, const std::string& purpose, const std::string& code)
{
    // The code still reaches the log when the outbox cannot keep it.
    try
    {
        // Only a system_error is caught, the kind appendPrivateLine throws for a file it cannot
        // open or write; anything else passes on to the caller.
        appendPrivateLine("outbox.jsonl", BackendJson { { "to", email }, { "purpose", purpose }, { "code", code }, { "at", isoUtc(accounts->now()) } }.dump());
    }
    catch (const std::system_error& error)
    {
        log.line(std::string("outbox not written: ") + error.what());
    }
    log.line("code for " + email + " (" + purpose + "): " + code);
}

void LocalBackendServer::addRoutes()
{
    auto& s = *server;
    // The handlers run long after this function has returned. Capturing store by reference is
    // still valid, because it binds to the AccountStore that accounts owns and not to this local
    // name.
    auto& store = *accounts;
    // 65536 bytes; the library itself turns down a larger body, before a handler sees it.
    s.set_payload_max_length(64 * 1024);

    // The signed-in user of the bearer token, or a 401 reply.
    const auto signedIn = [&store](const httplib::Request& request, httplib::Response& response) {
        // On an empty result the 401 is already in the response, so the route must return at once
        // without replying again.
        auto found = store.userForBearer(bearerOf(request));
        if (! found.has_value())
            replyError(response, 401, "SESSION_INVALID", sessionInvalidMessage);
        return found;
    };

    s.Post("/v1/auth/sign-up", guarded(log, [this, &store](const httplib::Request&, const BackendJson& body, httplib::Response& response) {
        const auto email = normalisedEmail(textAt(body, "email"));
        const auto password = textAt(body, "password");
        if (! looksLikeBackendEmail(email))
            return replyError(response, 400, "InvalidParameterException", "Please enter a valid email address.");
        if (! passwordMeetsBackendRules(password))
            return replyError(response, 400, "InvalidPasswordException", "Password does not meet the requirements.");
        // Answers the usual case early. Two sign-ups side by side can both get past it; createUser
        // then settles which one gets the address, and the other receives the same 409 from there.
        if (store.findUserByEmail(email).has_value())
            return replyError(response, 409, "UsernameExistsException", "An account with this email already exists.");
        AccountUser user;
        user.email = email;
        user.displayName = backendTrimmed(textAt(body, "name"));
        user.givenName = backendTrimmed(textAt(body, "given_name"));
        user.familyName = backendTrimmed(textAt(body, "family_name"));
        user.birthdate = backendTrimmed(textAt(body, "birthdate"));
        user.locale = backendTrimmed(textAt(body, "locale"));
        const auto created = store.createUser(user, password);
        if (! created.has_value())
            return replyError(response, 409, "UsernameExistsException", "An account with this email already exists.");
        // Issued only once the account is stored, as the confirmation needs both the code and the
        // user. No session is opened here.
        deliverCode(email, "sign_up", store.issueCode(email, "sign_up"));
        BackendJson reply = { { "user", userAttributes(*created) }, { "confirmation_required", true } };
        replyJson(response, 200, reply);
    }));

    // Looks the user up first but reports an unknown address only after the code check, so the
    // throttle is charged either way.
    s.Post("/v1/auth/confirm-sign-up", guarded(log, [this, &store](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
        const auto email = normalisedEmail(textAt(body, "email"));
        const auto password = textAt(body, "password");
        const auto user = store.findUserByEmail(email);
        if (user.has_value() && user->emailVerified)
            return replyError(response, 409, "ACCOUNT_ALREADY_VERIFIED", "This email is already verified.");
        // An unknown address is checked like a known one: same throttle, same refusal.
        if (! codeAccepted(email, "sign_up", backendTrimmed(textAt(body, "code")), request, response, "INVALID_VERIFICATION_CODE"))
            return;
        // Also protects the lines below, which read through user.
        if (! user.has_value())
            return replyError(response, 400, "INVALID_VERIFICATION_CODE", "Invalid or expired verification code.");
        store.setEmailVerified(user->id);
        // Read again because user is the copy from before the change and still says the address is
        // unverified, which the reply would repeat.
        auto confirmed = *store.findUserById(user->id);
        // With the password the confirmation signs in at once; without it the account is only confirmed.
        if (! password.empty() && store.passwordMatches(user->id, password))
            return replyJson(response, 200, sessionReply(confirmed, store.createSession(user->id), store.now()));
        BackendJson reply = { { "user", userAttributes(confirmed) } };
        replyJson(response, 200, reply);
    }));

    s.Post("/v1/auth/resend-sign-up-code",
           guarded(log, [this, &store](const httplib::Request&, const BackendJson& body, httplib::Response& response) {
               // A fresh code replaces the earlier one but inherits its remaining tries while that
               // lifetime runs, so asking again and again gains no extra guesses.
               const auto email = normalisedEmail(textAt(body, "email"));
               const auto user = store.findUserByEmail(email);
               // Verified and unknown addresses get the same answer: the reply tells nobody which accounts exist.
               if (user.has_value() && ! user->emailVerified)
                   deliverCode(email, "sign_up", store.issueCode(email, "sign_up"));
               replyJson(response, 200, BackendJson::object());
           }));

    s.Post("/v1/auth/resend-email-verification",
           guarded(log, [this, &store, signedIn](const httplib::Request& request, const BackendJson&, httplib::Response& response) {
               const auto found = signedIn(request, response);
               if (! found.has_value())
                   return;
               if (found->first.emailVerified)
                   return replyError(response, 409, "ACCOUNT_ALREADY_VERIFIED", "This email is already verified.");
               // Uses the sign-up purpose, so the code is redeemed through the confirm-sign-up
               // route. The address comes from the session's user and not from the body.
               deliverCode(found->first.email, "sign_up", store.issueCode(found->first.email, "sign_up"));
               replyJson(response, 200, BackendJson::object());
           }));

    s.Post("/v1/auth/sign-in", guarded(log, [this, &store](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
        const auto identifier = normalisedEmail(textAt(body, "identifier"));
        const auto password = textAt(body, "password");
        // An empty identifier skips the lookup and is treated as an unknown account.
        const auto user = identifier.empty() ? std::nullopt : store.findUserByLogin(identifier);
        // An account is one key whichever name it was given by.
        const auto account = user.has_value() ? "user:" + user->id : "login:" + identifier;
        // Charged before the password is hashed, so a locked key costs no hashing work. An unknown
        // name is throttled under its own "login:" key and so meets the same waits as a real
        // account.
        const auto begun = beginAttempt(signInFailures, account, request);
        if (begun.wait > 0)
            return replyTooManyAttempts(response, begun.wait);
        // Without an account the same hashing work is done, so the time of the
        // answer does not tell whether the address has one.
        const bool matches = user.has_value() ? store.passwordMatches(user->id, password) : (store.checkPasswordOfNoAccount(password), false);
        if (! matches)
            return replyError(response, 401, "INVALID_CREDENTIALS", "Incorrect email or password.");
        // A correct password is no failed attempt, even if the address still has to be confirmed,
        // so this comes before that check.
        attemptDidNotFail(signInFailures, account, request, begun);
        signInFailures.forget(account);
        // Asked only after the password matched: someone without it gets the plain 401 and does
        // not learn that the account awaits confirmation.
        if (! user->emailVerified)
        {
            BackendJson details = { { "email", user->email }, { "pending_username", user->email } };
            return replyError(response, 403, "EMAIL_CONFIRMATION_REQUIRED", "Please verify your email first.", std::move(details));
        }
        replyJson(response, 200, sessionReply(*user, store.createSession(user->id), store.now()));
    }));

    s.Post("/v1/auth/refresh", guarded(log, [&store](const httplib::Request&, const BackendJson& body, httplib::Response& response) {
        // The refresh token is rotated, so the reply carries a new one that the client must keep
        // for its next renewal.
        const auto refreshed = store.refresh(backendTrimmed(textAt(body, "refresh_token")));
        if (! refreshed.has_value())
            return replyError(response, 401, "SESSION_EXPIRED", sessionInvalidMessage);
        replyJson(response, 200, sessionReply(refreshed->first, refreshed->second, store.now()));
    }));

    s.Post("/v1/auth/sign-out", guarded(log, [&store](const httplib::Request& request, const BackendJson&, httplib::Response& response) {
        // Does not go through signedIn, which takes valid tokens only: sessionToSignOut also finds
        // the session when the client still holds the access token that an unused renewal
        // replaced.
        const auto session = store.sessionToSignOut(bearerOf(request));
        if (! session.has_value())
            return replyError(response, 401, "SESSION_INVALID", sessionInvalidMessage);
        store.revokeSession(*session);
        replyJson(response, 200, BackendJson::object());
    }));

    s.Post("/v1/auth/password-reset/request",
           guarded(log, [this, &store](const httplib::Request&, const BackendJson& body, httplib::Response& response) {
               const auto email = normalisedEmail(textAt(body, "email"));
               // The empty reply is the same with and without an account, so it does not show
               // whether the address is known.
               if (store.findUserByEmail(email).has_value())
                   deliverCode(email, "password_reset", store.issueCode(email, "password_reset"));
               replyJson(response, 200, BackendJson::object());
           }));

    s.Post("/v1/auth/password-reset/confirm",
           guarded(log, [this, &store](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
               const auto email = normalisedEmail(textAt(body, "email"));
               const auto password = textAt(body, "new_password");
               // Looked up here but tested only after codeAccepted, so an unknown address runs
               // through the same throttle and gets the same refusal as a wrong code.
               const auto user = store.findUserByEmail(email);
               if (! codeAccepted(email, "password_reset", backendTrimmed(textAt(body, "code")), request, response, "INVALID_RESET_CODE"))
                   return;
               if (! user.has_value())
                   return replyError(response, 400, "INVALID_RESET_CODE", "Invalid or expired verification code.");
               if (! passwordMeetsBackendRules(password))
                   return replyError(response, 400, "InvalidPasswordException", "Password does not meet the requirements.");
               store.setPassword(user->id, password);
               // Ends the user's open sessions, including any that someone else opened with the
               // old password. The reply holds no tokens, so the user signs in afresh.
               store.revokeSessionsOf(user->id);
               replyJson(response, 200, BackendJson::object());
           }));

    s.Post("/v1/auth/change-password",
           guarded(log, [this, &store, signedIn](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
               const auto found = signedIn(request, response);
               if (! found.has_value())
                   return;
               // A valid session alone is not enough to set a new password. Wrong guesses here
               // count towards the same back-off as failed sign-ins.
               if (! passwordAccepted(found->first, textAt(body, "current_password"), request, response, 400, "NotAuthorizedException",
                                      "Incorrect password."))
                   return;
               const auto password = textAt(body, "new_password");
               if (! passwordMeetsBackendRules(password))
                   return replyError(response, 400, "InvalidPasswordException", "Password does not meet the requirements.");
               store.setPassword(found->first.id, password);
               replyJson(response, 200, BackendJson::object());
           }));

    // Feedback is kept in feedback.jsonl (0600) in the data folder, one
    // submission a line, for whoever runs the backend to read.
    s.Post("/v1/feedback", guarded(log, [this, signedIn](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
        const auto found = signedIn(request, response);
        if (! found.has_value())
            return;
        // A missing or wrongly typed value reads as empty text, which matches none of the allowed
        // words.
        const auto oneOf = [&body](const char* key, std::initializer_list<const char*> allowed) {
            const auto value = textAt(body, key);
            return std::any_of(allowed.begin(), allowed.end(), [&value](const char* a) { return value == a; });
        };
        const auto message = textAt(body, "message");
        // Measures the message in UTF-16 units, not bytes. This loop counts characters by skipping
        // UTF-8 continuation bytes, those of the form 10xxxxxx: "é" has two bytes and counts 1.
        std::size_t units = 0;
        for (const auto c : message)
            units += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        // A character whose first byte is 11110xxx lies outside the basic plane and takes two
        // UTF-16 units, so it is counted once more: an emoji of four bytes comes to 2.
        units += static_cast<std::size_t>(std::count_if(message.begin(), message.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xF8) == 0xF0; }));
        const auto allow = body.find("allow_email_contact");
        const auto client = body.find("client");
        // The order matters: allow and client are compared with end() before they are read
        // through.
        if (! oneOf("category", { "feedback", "bug_report" }) || ! oneOf("source", { "home", "account", "daw_chat" }) || backendTrimmed(message).empty()
            || units > 1500 || allow == body.end() || ! allow->is_boolean() || client == body.end() || ! client->is_object())
            return replyError(response, 400, "INVALID_FEEDBACK", "The feedback could not be read.");
        // The user id comes from the session, never from the body. Of a context or a screenshot
        // only its presence is recorded, not its content. If the line cannot be written this
        // throws, so "received" is sent only for feedback that was kept.
        appendPrivateLine("feedback.jsonl", BackendJson { { "at", isoUtc(accounts->now()) }, { "user_id", found->first.id },
                                              { "category", textAt(body, "category") }, { "source", textAt(body, "source") },
                                              { "message", message }, { "allow_email_contact", allow->get<bool>() }, { "client", *client },
                                              { "has_context", body.contains("context") }, { "has_screenshot", body.contains("screenshot") } }.dump());
        replyJson(response, 200, BackendJson { { "status", "received" } });
    }));
    if (social != nullptr)
        social->addRoutes(s);

    // Whether a public user name is still free; the completion has the last word.
    s.Get("/v1/users/username-availability", guarded(log, [&store](const httplib::Request& request, const BackendJson&, httplib::Response& response) {
        // Trimmed just as the PATCH route trims the name it stores, so both look at the same text.
        const auto name = backendTrimmed(request.get_param_value("username"));
        if (name.empty())
            return replyError(response, 400, "INVALID_REQUEST", "Enter a username.");
        if (store.isUsernameTaken(name))
            return replyJson(response, 200, BackendJson { { "available", false }, { "reason", usernameTakenMessage } });
        replyJson(response, 200, BackendJson { { "available", true } });
    }));

    s.Get("/v1/users/me", guarded(log, [signedIn](const httplib::Request& request, const BackendJson&, httplib::Response& response) {
        const auto found = signedIn(request, response);
        if (found.has_value())
            replyJson(response, 200, profileRecord(found->first));
    }));

    s.Patch("/v1/users/me", guarded(log, [&store, signedIn](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
        // Finds the user whose id the change is written to; the checks on the values follow, and
        // the record itself is read again inside changeProfile.
        const auto found = signedIn(request, response);
        if (! found.has_value())
            return;
        // Every value is checked before anything is stored.
        for (const auto& [key, kind] : patchableProfileKeys)
            if (const auto value = body.find(key); value != body.end())
                if (kind == ProfileValue::flag ? ! value->is_boolean() : ! (value->is_string() || value->is_null()))
                    return replyError(response, 400, "INVALID_REQUEST", std::string("\"") + key + "\" has the wrong type.");
        // Fetched beforehand because the callback below runs under the store's lock and must not
        // call the store.
        const auto updatedAt = isoUtc(store.now());
        // Applied to the record as stored when the write begins, not as the
        // token check read it: another session's change in between stays.
        const auto changed = store.changeProfile(found->first.id, [&body, &updatedAt](AccountUser& user) {
            // Starts from the stored profile, so keys the body does not name keep their values.
            auto profile = storedProfile(user);
            for (const auto& [key, kind] : patchableProfileKeys)
            {
                const auto value = body.find(key);
                if (value == body.end())
                    continue;
                const std::string name = key;
                // "  Ann " becomes "Ann", while null and "  " both become empty text. A flag also
                // gives empty text here but is copied straight from the body further down.
                const auto text = value->is_string() ? backendTrimmed(value->get<std::string>()) : std::string();
                // These four live in fields of their own; the other keys go into the JSON profile.
                if (name == "display_name")
                    user.displayName = text;
                else if (name == "given_name")
                    user.givenName = text;
                else if (name == "family_name")
                    user.familyName = text;
                else if (name == "birthdate")
                    user.birthdate = text;
                else
                    profile[name] = kind == ProfileValue::flag ? *value : textOrNull(text);
            }
            // A completion names both legal versions and a username. Before the
            // sign-up is complete a username comes only with the consent, so no
            // user who never agreed is recorded as having finished signing up.
            const auto state = profileValueOr(profile, "onboarding_state", "bootstrap_only").get<std::string>();
            // Compares the beginning only, so any state that starts with "signup_complete" counts
            // as finished and is left as it is. The test looks at the merged profile: a username
            // stored earlier counts as well as one in this body.
            if (state.rfind("signup_complete", 0) != 0 && isFilledText(profileValueOr(profile, "username", nullptr)))
            {
                // Consent may likewise have been stored by an earlier request. Returning false
                // makes changeProfile write nothing, so the other edits in this body are dropped
                // too.
                if (! isFilledText(profileValueOr(profile, "accepted_terms_version", nullptr))
                    || ! isFilledText(profileValueOr(profile, "accepted_privacy_version", nullptr)))
                    return false;
                profile["onboarding_state"] = "signup_complete";
            }
            profile["updated_at"] = updatedAt;
            user.profile = profile.dump();
            return true;
        });
        // The first three outcomes return from the handler; userGone leaves the switch and gets
        // the 401 below, the same answer as for an invalid token.
        switch (changed.outcome)
        {
            case ProfileChange::saved: return replyJson(response, 200, profileRecord(changed.user));
            case ProfileChange::refused:
                return replyError(response, 400, "CONSENT_REQUIRED", "Please agree to the Terms of Service and Privacy Policy.");
            // The availability check only advises; this is where a name is given.
            case ProfileChange::usernameTaken: return replyError(response, 409, "USERNAME_TAKEN", usernameTakenMessage);
            // Another session may have deleted the account meanwhile.
            case ProfileChange::userGone: break;
        }
        replyError(response, 401, "SESSION_INVALID", sessionInvalidMessage);
    }));

    s.Delete("/v1/users/me", guarded(log, [this, &store, signedIn](const httplib::Request& request, const BackendJson& body, httplib::Response& response) {
        const auto found = signedIn(request, response);
        if (! found.has_value())
            return;
        // Surrounding blanks are forgiven but case is not: "delete" is refused.
        if (backendTrimmed(textAt(body, "confirmation_text")) != "DELETE")
            return replyError(response, 400, "DELETE_CONFIRMATION_REQUIRED", "Type DELETE to confirm account deletion.");
        // A social account has no password anyone knows: a fresh sign-in with
        // its provider, for its own e-mail, confirms instead.
        if (const auto provider = providerOf(found->first); provider != "email")
        {
            const auto reauth = body.find("social_reauth");
            // An empty object counts as no proof at all and gets the 400 that asks for one; a
            // proof that does not fit gets the 403 below.
            if (reauth == body.end() || ! reauth->is_object() || reauth->empty())
                return replyError(response, 400, "SOCIAL_REAUTH_REQUIRED", "Re-authenticate with your social provider to delete this account.");
            const auto identity = social != nullptr ? social->redeem(*reauth) : std::nullopt;
            // The proof must come from the provider the account was made with and carry the
            // account's address; another account at the same provider does not do. The proof's
            // address is normalised before it is compared.
            if (! identity.has_value() || identity->provider != provider || normalisedEmail(identity->email) != found->first.email)
                return replyError(response, 403, "SOCIAL_REAUTH_MISMATCH",
                                  "That re-authentication did not match your Tramelo account. Please try again.");
            store.deleteUser(found->first.id);
            return replyJson(response, 200, BackendJson::object());
        }
        const auto password = textAt(body, "current_password");
        // Refused before passwordAccepted, so a forgotten field is not charged as a failed
        // attempt.
        if (password.empty())
            return replyError(response, 400, "DELETE_PASSWORD_REQUIRED", "Enter your current password to delete this account.");
        // Shares the back-off of the sign-in, so this route gives no additional guesses at the
        // password. Only a match reaches the deletion.
        if (! passwordAccepted(found->first, password, request, response, 401, "INVALID_CREDENTIALS", "Incorrect email or password."))
            return;
        store.deleteUser(found->first.id);
        replyJson(response, 200, BackendJson::object());
    }));
}

} // namespace tramelo::local_backend
