#pragma once

#include "app/core/http_client.h"
#include "app/helpers/telemetry/app_update_prompt_service.h"
#include "app/helpers/telemetry/feedback_submission_request.h"
#include "embedding/async/task.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace tramelo
{

class AuthService;

// A failed submission, with the English sentence the composer shows.
class FeedbackStateError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Sends feedback and bug reports to the backend's "/v1/feedback" with the
// signed-in user's token; a busy or unavailable service is asked once more.
class FeedbackService
{
public:
    static constexpr std::chrono::milliseconds retryPause { 350 };
    static constexpr std::chrono::milliseconds requestTimeout { 20000 };

    // Every one is required (std::invalid_argument without one).
    struct Dependencies
    {
        std::shared_ptr<HttpClient> http;
        std::function<std::string()> apiBaseUrl; // a blank address: "unavailable"
        // Trimmed; a blank version is left out of the client context.
        std::function<std::string()> appVersion = AppUpdatePromptService::buildVersion;
        // The platform locale's language tag, as "en-US".
        std::function<std::string()> localeTag = platformLocaleTag;
    };

    explicit FeedbackService(Dependencies dependencies);

    // Completes on a 2xx answer; fails with FeedbackStateError, or with the
    // request's own time-out or network error (not repeated).
    async::Task<> submit(AuthService& auth, FeedbackSubmissionRequest request);

    Json clientContext() const;
    static std::string platformLocaleTag();

private:
    Dependencies deps;
};

} // namespace tramelo
