/*
 * Restores the stored session, renews its tokens and hands them to the calls that need them.
 * Renewals go through refreshSessionIfNeeded, which decides whether one is due and shares a
 * running one among its callers; performSessionRefresh does the exchange and replaces the held
 * session. The methods share user, tokens, the refreshInFlight slot and the sessionsEnded counter.
 * A suspended coroutine may resume to find these changed, so the code copies what it started with
 * and compares afterwards. Callers read tokens again after a refresh, because its result is also
 * empty when nothing was due.
 */
#include "app/helpers/sign_in/auth_service.h"

#include "app/config/app_api_config.h"
#include "app/core/json_fields.h"
#include "app/core/regex_pattern.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_service_detail.h"
#include "app/helpers/sign_in/password_policy.h"
#include "app/models/auth_session_document.h"
#include "embedding/async/waits.h"
#include "embedding/async/with_timeout.h"

#include <juce_core/juce_core.h>

#include <locale>

namespace tramelo
{
using namespace auth_service_detail;

// --- Restore, refresh and tokens ---------------------------------------------

async::Task<> AuthService::restoreSession()
{
    // The owning pointer sits in the coroutine frame and keeps this service alive across the
    // suspensions below.
    const auto self = shared_from_this();
    try
    {
        // A read that times out leaves this empty, and the start goes on without a stored session.
        // Other read errors reach the outer handler, which resets the three session fields.
        std::optional<std::string> text;
        try
        {
            text = co_await async::withTimeout(storage.readWithMigration(AuthSessionDocument::storageKey),
                                               std::chrono::duration_cast<std::chrono::milliseconds>(restoreReadLimit));
        }
        catch (const async::TimeoutError&)
        {
        }
        if (text.has_value() && ! text->empty())
        {
            const auto document = AuthSessionDocument::fromText(*text, now());
            if (! document.has_value())
                throw AuthFormatError("The stored session could not be read.");
            user = document->user;
            tokens = document->tokens;
            pendingEmailUsername = document->pendingEmailUsername;
        }
        if (user.has_value() && tokens.has_value())
        {
            // Taken before the refresh, because a successful exchange replaces the tokens and the
            // need would no longer show.
            const bool neededUpgrade = authNeedsNativeSessionUpgrade(*tokens);
            // A flag, because C++ does not allow co_await inside a catch handler and clearSession
            // has to be awaited.
            bool refreshFailed = false;
            try
            {
                co_await async::withTimeout(refreshSessionIfNeeded(user->provider),
                                            std::chrono::duration_cast<std::chrono::milliseconds>(restoreRefreshLimit));
            }
            catch (const async::TimeoutError&)
            {
                // The refresh goes on and is adopted if it still completes.
            }
            catch (...)
            {
                refreshFailed = true;
            }
            // A legacy session that could not be exchanged cannot be used any more; a
            // native one that failed to refresh (network at start) stays signed in.
            const bool stillLegacy = ! tokens.has_value() || ! authIsNativeRefreshToken(tokens->refreshToken);
            // A legacy session whose exchange timed out sets no failure flag, but its refresh
            // token is still not native, so it is cleared as well. For a native session
            // neededUpgrade is false and the session stays, whatever the refresh did.
            if (neededUpgrade && (stillLegacy || refreshFailed))
                co_await clearSession();
        }
    }
    catch (...)
    {
        user.reset();
        tokens.reset();
        pendingEmailUsername.reset();
    }
    // Reached after success and failure alike. The flag drops before the listeners are told, so
    // one that reads it sees the restore as finished.
    syncObservabilityUser();
    initializing = false;
    notifyListeners();
}

// An empty result means there was no session or nothing was due; failure is thrown. A caller that
// finds a renewal running joins it and gets its outcome, even if it asked for a forced one.
async::Task<std::optional<CognitoSession>> AuthService::refreshSessionIfNeeded(AuthProviderType provider, bool forceRefresh)
{
    if (! tokens.has_value() || ! sessionUserOrNull().has_value())
        co_return std::nullopt;
    if (! forceRefresh && ! isDueForRenewal(*tokens))
        co_return std::nullopt;
    if (isBlank(tokens->refreshToken))
        throw AuthStateError(authSessionExpiredMessage);
    if (refreshInFlight.has_value())
    {
        // Copied out of the member, which is reset when the renewal ends while this caller may
        // still be waiting on the task.
        const auto running = *refreshInFlight;
        co_return co_await running;
    }

    const auto refresh = performSessionRefresh(user->createdAt, tokens->refreshToken, user->userId, tokens->idToken, provider);
    refreshInFlight = refresh;
    const auto serial = ++refreshSerial;
    std::optional<CognitoSession> result;
    std::exception_ptr failure;
    try
    {
        result = co_await refresh;
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    // If this renewal has serial 3 and another took 4 meanwhile, the slot belongs to 4 and stays.
    // Emptying it would let the next caller start a second renewal beside the running one.
    if (refreshSerial == serial)
        refreshInFlight.reset();
    // Rethrown after the slot is free, so the next call starts a new renewal instead of receiving
    // this failure again.
    if (failure != nullptr)
        std::rethrow_exception(failure);
    co_return result;
}

// The arguments are copies of the session as it was at the start. userId and refreshToken later
// tell heldSessionIs whether that session is still the one held.
async::Task<std::optional<CognitoSession>> AuthService::performSessionRefresh(AuthClock::time_point createdAt, std::string refreshToken,
                                                                              std::string userId, std::string idToken,
                                                                              AuthProviderType provider)
{
    const auto self = shared_from_this();
    std::optional<CognitoSession> session;
    std::exception_ptr refused;
    try
    {
        session = co_await client.refreshSession(idToken, refreshToken);
    }
    catch (...)
    {
        refused = std::current_exception();
    }
    if (refused != nullptr)
    {
        // Another running copy of the application shares the stored session:
        // its renewal retired the token presented here, and stored the tokens
        // that replaced it. Those renew this copy's session as well.
        const auto renewed = co_await renewedElsewhere(userId, refreshToken);
        if (! renewed.has_value())
            std::rethrow_exception(refused);
        // Renewing them while they last would retire the access token the
        // other copy holds, and its next request would renew them back.
        if (hasUsableSessionTokens(*renewed) && ! isDueForRenewal(*renewed))
        {
            // Reading the storage suspended this coroutine, so the held session is checked again
            // before its tokens are overwritten. The result is empty because no reply was adopted;
            // waiting callers find the new tokens in the member.
            if (heldSessionIs(userId, refreshToken))
            {
                tokens = *renewed;
                notifyListeners();
            }
            co_return std::nullopt;
        }
        // The stored tokens need renewal too, so they are exchanged in turn. An error from this
        // second attempt is not caught here and reaches the callers.
        session = co_await client.refreshSession(renewed->idToken, renewed->refreshToken);
    }
    // A sign-out or another session meanwhile: the reply belongs to nobody.
    if (! heldSessionIs(userId, refreshToken))
        co_return std::nullopt;
    // A 2xx without the tokens it renews (no body, a portal's page) renewed
    // nothing: held over the working session it would leave none to renew.
    if (! hasUsableSessionTokens(session->tokens))
        throw AuthFormatError("Session renewal response is incomplete.");
    setSession(*session, createdAt, provider, true);
    co_await persistSession();
    co_return session;
}

// Reads the storage afresh, since another copy may have written it after this one started. An
// empty result makes performSessionRefresh throw the original refusal.
async::Task<std::optional<CognitoTokens>> AuthService::renewedElsewhere(std::string userId, std::string refreshToken)
{
    const auto self = shared_from_this();
    const auto text = co_await storage.read(AuthSessionDocument::storageKey);
    if (! text.has_value() || text->empty())
        co_return std::nullopt;
    const auto stored = AuthSessionDocument::fromText(*text, now());
    if (! stored.has_value() || ! stored->tokens.has_value() || stored->user.userId != userId)
        co_return std::nullopt;
    const auto& storedTokens = *stored->tokens;
    CognitoTokens presented;
    presented.refreshToken = refreshToken;
    // Only the same backend session, renewed: never another account's or
    // another sign-in's tokens.
    if (isBlank(storedTokens.refreshToken) || storedTokens.refreshToken == refreshToken
        || sessionIdentity(storedTokens) != sessionIdentity(presented))
        co_return std::nullopt;
    co_return storedTokens;
}

async::Task<std::vector<std::string>> AuthService::collectAuthTokenCandidates(bool forceRefresh, std::optional<std::uint64_t> endedBefore)
{
    const auto sessionUser = sessionUserOrNull();
    // With no value given, the current count is used and only later changes matter. If a request
    // began at 4 and a sign-out made it 5, passing 4 yields an empty list at once.
    const auto ended = endedBefore.value_or(sessionsEnded);
    if (! sessionUser.has_value() || ! tokens.has_value() || sessionsEnded != ended)
        co_return std::vector<std::string>();
    // Copied because the refresh can replace or reset the member while this coroutine is
    // suspended.
    const auto remembered = *tokens;
    bool refreshFailed = false;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider, forceRefresh);
    }
    catch (...)
    {
        refreshFailed = true;
    }
    // A session begun after a sign-out during the refresh keeps its tokens to itself.
    if (refreshFailed || ! tokens.has_value() || sessionsEnded != ended)
        co_return tokenCandidates(remembered);
    co_return tokenCandidates(*tokens);
}

async::Task<std::vector<std::string>> AuthService::getRequestTokenCandidates(bool forceRefresh)
{
    const auto self = shared_from_this();
    co_return co_await collectAuthTokenCandidates(forceRefresh);
}

// Tries the candidates in order and moves on only after a 401; another status is returned as it
// is. The request can therefore run several times and must be repeatable: two candidates per round
// make up to four calls.
async::Task<HttpResponse> AuthService::authorizedRequest(BearerRequest request)
{
    const auto self = shared_from_this();
    const auto ended = sessionsEnded;
    const auto candidates = co_await collectAuthTokenCandidates(false);
    if (candidates.empty())
        throw AuthStateError(authSessionExpiredMessage);
    HttpResponse last;
    for (const auto& token : candidates)
    {
        last = co_await request(token);
        if (last.status != 401)
            co_return last;
    }
    // Refused after a sign-out: the fresh round is for the session the request
    // began in, never for one that signed in meanwhile.
    const auto refreshed = co_await collectAuthTokenCandidates(true, ended);
    for (const auto& token : refreshed)
    {
        last = co_await request(token);
        if (last.status != 401)
            co_return last;
    }
    // If the second round has no candidates or is refused too, the caller gets the last 401 as a
    // normal response, not an exception.
    co_return last;
}

async::Task<std::string> AuthService::requireAccessToken()
{
    const auto sessionUser = sessionUserOrNull();
    if (! tokens.has_value() || ! sessionUser.has_value())
        throw AuthStateError(authNoActiveAccountMessage);
    const auto remembered = trimmed(tokens->accessToken);
    // Judged before the refresh, so that a failed renewal, such as one without network, still lets
    // a usable token be returned.
    const bool rememberedUsable = ! remembered.empty() && hasUsableAccessTokens(*tokens);
    std::exception_ptr failure;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider);
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (failure != nullptr)
    {
        if (rememberedUsable)
            co_return remembered;
        std::rethrow_exception(failure);
    }
    if (tokens.has_value() && ! isBlank(tokens->accessToken))
        co_return trimmed(tokens->accessToken);
    throw AuthStateError(authSessionExpiredMessage);
}

// Works like requireAccessToken but for the id token, and answers with nothing where that one
// throws. After a failed refresh the old id token is returned if it was usable beforehand.
async::Task<std::optional<std::string>> AuthService::getIdTokenOrNull()
{
    const auto self = shared_from_this();
    const auto sessionUser = sessionUserOrNull();
    if (! sessionUser.has_value() || ! tokens.has_value())
        co_return std::nullopt;
    auto remembered = trimmed(tokens->idToken);
    const bool rememberedUsable = ! remembered.empty() && hasUsableAccessTokens(*tokens);
    bool refreshFailed = false;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider);
    }
    catch (...)
    {
        refreshFailed = true;
    }
    if (refreshFailed)
        co_return rememberedUsable ? std::optional<std::string>(remembered) : std::nullopt;
    if (! tokens.has_value() || isBlank(tokens->idToken))
        co_return std::nullopt;
    co_return trimmed(tokens->idToken);
}

// Forces a renewal and, unlike getIdTokenOrNull, has no fallback to the earlier token. A changed
// sessionsEnded also gives nothing, so a token of a later session is not handed to this caller.
async::Task<std::optional<std::string>> AuthService::refreshIdTokenOrNull()
{
    const auto self = shared_from_this();
    const auto sessionUser = sessionUserOrNull();
    if (! sessionUser.has_value())
        co_return std::nullopt;
    const auto ended = sessionsEnded;
    bool refreshFailed = false;
    try
    {
        co_await refreshSessionIfNeeded(sessionUser->provider, true);
    }
    catch (...)
    {
        refreshFailed = true;
    }
    if (refreshFailed || ! tokens.has_value() || isBlank(tokens->idToken) || sessionsEnded != ended)
        co_return std::nullopt;
    co_return trimmed(tokens->idToken);
}

} // namespace tramelo
