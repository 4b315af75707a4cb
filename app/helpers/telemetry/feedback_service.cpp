#include "app/helpers/telemetry/feedback_service.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/helpers/sign_in/auth_service.h"
#include "app/helpers/sign_in/cognito_auth_client.h"
#include "app/l10n/system_locales.h"
#include "embedding/async/waits.h"
#include "embedding/common/required_services.h"

namespace tramelo
{
namespace
{
bool isBusy(int status) noexcept
{
    return status == 429 || status == 502 || status == 503 || status == 504;
}

constexpr const char* sessionExpiredMessage = "Session expired. Please sign in again and resend feedback.";

std::string failureMessage(const HttpResponse& response)
{
    if (response.status == 401 || response.status == 403)
        return sessionExpiredMessage;
    if (response.status == 502 || response.status == 503 || response.status == 504)
        return "Feedback service is temporarily unavailable. Please try again in a moment.";
    const auto parsed = parseJsonText(response.body);
    if (parsed.ok())
    {
        // The local backend's own refusal of a feedback, in the application's
        // words; a sign-in code would put a sign-in sentence on a feedback.
        if (CognitoAuthClient::readErrorBody(parsed.value()).code == "INVALID_FEEDBACK")
            return *AuthService::messageForBackendCode("INVALID_FEEDBACK");
        // Only a text under "error" is a sentence for the user: another key,
        // an object or a number would reach them as the server's raw words.
        const auto* said = presentField(parsed.value(), "error");
        if (said != nullptr && said->is_string())
            if (auto text = trimmed(said->get<std::string>()); ! text.empty())
                return text;
    }
    return "Feedback submission failed (" + std::to_string(response.status) + ").";
}
} // namespace

FeedbackService::FeedbackService(Dependencies dependencies) : deps(std::move(dependencies))
{
    requireServices("FeedbackService", { { deps.http != nullptr, "http" },
                                         { static_cast<bool>(deps.apiBaseUrl), "apiBaseUrl" },
                                         { static_cast<bool>(deps.appVersion), "appVersion" },
                                         { static_cast<bool>(deps.localeTag), "localeTag" } });
}

std::string FeedbackService::platformLocaleTag()
{
    // From the locale's name, not the C library's description of it: that
    // reads "American English" and "United States", never a tag.
    const auto locale = systemMessagesLocale();
    return locale.has_value() ? locale->languageTag() : "en-US";
}

Json FeedbackService::clientContext() const
{
    Json client = Json::object();
    client["platform"] = "linux";
    client["locale"] = deps.localeTag();
    if (auto version = trimmed(deps.appVersion()); ! version.empty())
        client["app_version"] = std::move(version);
    return client;
}

async::Task<> FeedbackService::submit(AuthService& auth, FeedbackSubmissionRequest request)
{
    const auto base = trimmed(deps.apiBaseUrl());
    if (base.empty())
        throw FeedbackStateError("Feedback service is unavailable right now.");
    const auto url = CognitoAuthClient::joinUrl(base, "/v1/feedback");
    const auto body = writeJsonText(request.toJson(clientContext()));

    AuthService::BearerRequest send = [client = deps.http, url, body](std::string token) {
        HttpRequest call;
        call.method = "POST";
        call.url = url;
        call.headers = { { "Authorization", "Bearer " + token }, { "Accept", "application/json" }, { "Content-Type", "application/json" } };
        call.body = body;
        call.timeout = requestTimeout;
        return client->send(std::move(call));
    };

    // The message is the writer's: a retry after a sign-out, or a sign-in of
    // someone else, would send it under another account. A refresh that only
    // moves the writer to another backend session (a legacy session's first
    // exchange does) leaves it theirs.
    const auto ended = auth.endedSessionCount();
    const auto writer = auth.signedInUserId();
    auto response = co_await auth.authorizedRequest(send);
    if (isBusy(response.status))
    {
        co_await async::delay(retryPause);
        if (auth.endedSessionCount() != ended || auth.signedInUserId() != writer)
            throw FeedbackStateError(sessionExpiredMessage);
        response = co_await auth.authorizedRequest(send);
    }
    if (response.status < 200 || response.status > 299)
        throw FeedbackStateError(failureMessage(response));
}

} // namespace tramelo
