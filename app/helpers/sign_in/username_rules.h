#pragma once

// What a public user name may be, whether the backend still has it free, and
// how one is proposed or drawn at random. One set of rules serves the profile
// form and the sign-in identifier test. Messages are English source texts,
// translated where they are shown.

#include "app/core/http_client.h"
#include "app/models/app_user_snapshot.h"
#include "app/models/auth_user_profile.h"
#include "embedding/async/task.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

struct UsernameRules
{
    static constexpr std::size_t maxLength = 30;
    static constexpr std::chrono::seconds availabilityTimeout { 20 };

    // The first rule the trimmed, lower-cased name breaks, or none when valid.
    static std::optional<std::string> validate(std::string_view username);
    static bool isValid(std::string_view username) { return ! validate(username).has_value(); }
    static bool isReserved(std::string_view lowerName);
    // Whether the text matches the pattern exactly (no trimming or lower-casing).
    static bool matchesPattern(std::string_view text);

    // A candidate made valid, or none when nothing valid is left of it.
    static std::optional<std::string> normalizeSuggested(std::string_view candidate, const AuthUserProfile& user);
    // A valid name from the profile, the user's names or e-mail, else
    // "tramelo" and the user id's tail.
    static std::string suggest(const AuthUserProfile& user, const std::optional<AppUserSnapshot>& profile);
    // "tramelo-user" and nine random digits.
    static std::string generate();

    // Asks the backend whether the name is free: a message when it is taken,
    // none when it is free or the answer is unknown (any failure). The
    // current name of the profile is never sent. Never fails.
    static async::Task<std::optional<std::string>> checkAvailability(std::shared_ptr<HttpClient> http, std::string apiBaseUrl,
                                                                     std::string username, std::optional<std::string> currentUsername);
};

} // namespace tramelo
