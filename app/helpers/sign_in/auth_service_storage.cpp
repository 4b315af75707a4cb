#include "app/helpers/sign_in/auth_service.h"

#include "app/config/app_api_config.h"
#include "app/core/json_fields.h"
#include "app/core/quit_flush.h"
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

// --- Storage ----------------------------------------------------------------

async::Task<> AuthService::storeDocument(std::optional<std::string> text)
{
    if (text.has_value() && sessionStoreClosed)
        co_return;
    // The secure store runs each call on a worker; chaining keeps a delete
    // from overtaking an earlier write of the same document.
    const auto previous = storageTail;
    auto write = [](async::Task<> before, SensitiveStorage store, std::optional<std::string> value) -> async::Task<> {
        if (before.isValid())
        {
            try
            {
                co_await before;
            }
            catch (...)
            {
            }
        }
        if (value.has_value())
            co_await store.write(AuthSessionDocument::storageKey, *value);
        else
            co_await store.remove(AuthSessionDocument::storageKey);
    };
    storageTail = write(previous, storage, std::move(text));
    const auto mine = storageTail;
    co_await mine;
}

async::Task<> AuthService::forgetStoredSessionForQuit(std::shared_ptr<AuthService> self)
{
    self->sessionStoreClosed = true;
    co_await self->storeDocument(std::nullopt);
}

async::Task<> AuthService::persistSession()
{
    if (! user.has_value())
        co_return;
    AuthSessionDocument document;
    document.user = *user;
    document.tokens = tokens;
    if (pendingEmailUsername.has_value() && ! isBlank(*pendingEmailUsername))
        document.pendingEmailUsername = trimmed(*pendingEmailUsername);
    co_await storeDocument(document.toText());
    notifyListeners();
}

async::Task<> AuthService::clearSession()
{
    ++sessionsEnded;
    invalidateSessionOperations();
    user.reset();
    tokens.reset();
    pendingEmailUsername.reset();
    // Listeners hear of the signed-out state before the store catches up.
    notifyListeners();
    co_await storeDocument(std::nullopt);
}

async::Task<> AuthService::runBusyTask(std::function<async::Task<>()> task)
{
    setBusy(true);
    std::exception_ptr failure;
    try
    {
        co_await task();
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    setBusy(false);
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

// --- Sign-out ----------------------------------------------------------------

async::Task<> AuthService::signOut()
{
    const auto self = shared_from_this();
    // Work of the old session stops before anything else happens.
    invalidateSessionOperations();
    // The backend may keep the sign-out waiting for long; a quit meanwhile
    // must not leave the session stored for the next start to restore.
    const auto quitFlush = QuitFlush::shared().add([weak = weak_from_this()]() -> async::Task<> {
        if (auto service = weak.lock())
            return forgetStoredSessionForQuit(std::move(service));
        return async::Task<>::completed();
    });
    std::exception_ptr failure;
    try
    {
        co_await runBusyTask([this] { return signOutRequests(); });
    }
    catch (const CognitoApiException&)
    {
    }
    catch (...)
    {
        failure = std::current_exception();
    }
    if (user.has_value())
    {
        telemetry->track(AccountTelemetry::userLoggedOut, Json::object());
        const auto provider = user->provider;
        try
        {
            co_await socialSignIn->signOut(provider);
        }
        catch (...)
        {
            if (failure == nullptr)
                failure = std::current_exception();
        }
    }
    co_await clearSession();
    syncObservabilityUser();
    if (failure != nullptr)
        std::rethrow_exception(failure);
}

async::Task<> AuthService::signOutRequests()
{
    if (user.has_value() && tokens.has_value())
    {
        try
        {
            co_await refreshSessionIfNeeded(user->provider);
        }
        catch (...)
        {
        }
    }
    if (tokens.has_value() && ! isBlank(tokens->accessToken))
        co_await client.signOut(trimmed(tokens->accessToken));
}

} // namespace tramelo
