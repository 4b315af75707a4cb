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

namespace
{
// Upper case beyond ASCII: the C locale of the process would leave "é" as it is.
juce::juce_wchar authUpperCase(juce::juce_wchar character)
{
    static const auto* facet = []() -> const std::ctype<wchar_t>* {
        try
        {
            static const std::locale unicode("C.UTF-8");
            return &std::use_facet<std::ctype<wchar_t>>(unicode);
        }
        catch (const std::exception&)
        {
            return nullptr;
        }
    }();
    if (facet == nullptr)
        return juce::CharacterFunctions::toUpperCase(character);
    return static_cast<juce::juce_wchar>(facet->toupper(static_cast<wchar_t>(character)));
}
} // namespace

std::string AuthService::nameFromEmail(std::string_view email)
{
    const auto local = trimmed(email.substr(0, std::min(email.find('@'), email.size())));
    if (local.empty())
        return "Tramelo User";
    std::string spaced;
    for (const char c : local)
    {
        const bool separator = c == '.' || c == '_' || c == '-' || juce::CharacterFunctions::isWhitespace(c);
        if (! separator)
            spaced += c;
        else if (! spaced.empty() && spaced.back() != ' ')
            spaced += ' ';
    }
    spaced = trimmed(spaced);
    if (spaced.empty())
        return "Tramelo User";
    std::string result;
    bool wordStart = true;
    for (std::size_t i = 0; i < spaced.size();)
    {
        if (spaced[i] == ' ')
        {
            result += ' ';
            wordStart = true;
            ++i;
            continue;
        }
        if (wordStart)
        {
            // The first character may be several bytes long.
            auto* start = spaced.data() + i;
            auto pointer = juce::CharPointer_UTF8(start);
            const auto first = pointer.getAndAdvance();
            const auto length = static_cast<std::size_t>(pointer.getAddress() - start);
            result += juce::String::charToString(authUpperCase(first)).toStdString();
            i += length;
            wordStart = false;
            continue;
        }
        result += spaced[i++];
    }
    return result;
}

std::string AuthService::normalizeLoginIdentifier(std::string_view identifier)
{
    auto text = trimmed(identifier);
    if (looksLikeEmail(text))
        return lowerTrimmed(text);
    if (! text.empty() && text.front() == '@')
        text = trimmed(std::string_view(text).substr(1));
    return text;
}

bool AuthService::looksLikeEmail(std::string_view text)
{
    static const RegexPattern pattern(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
    return pattern.find(trimmed(text)).has_value();
}

std::optional<std::string> AuthService::messageForBackendCode(std::string_view code)
{
    static const std::map<std::string, const char*, std::less<>> messages = {
        { "UserNotFoundException", "Incorrect email or password." },
        { "NotAuthorizedException", "Incorrect email or password." },
        { "INVALID_CREDENTIALS", "Incorrect email or password." },
        { "UserNotConfirmedException", "Please verify your email first." },
        { "EMAIL_CONFIRMATION_REQUIRED", "Please verify your email first." },
        { "ACCOUNT_ALREADY_VERIFIED", "This email is already verified. Sign in instead." },
        { "DELETE_CONFIRMATION_REQUIRED", "Type DELETE to confirm account deletion." },
        { "DELETE_PASSWORD_REQUIRED", "Enter your current password to delete this account." },
        { "SOCIAL_REAUTH_REQUIRED", "Re-authenticate with your social provider to delete this account." },
        { "SOCIAL_REAUTH_MISMATCH", "That re-authentication did not match your Tramelo account. Please try again." },
        { "EMAIL_DELIVERY_UNAVAILABLE", "Email delivery is not configured yet. Please try again later." },
        { "EMAIL_SUPPRESSED", "That email address cannot receive verification emails right now. Try another email or contact support." },
        { "PASSWORD_RESET_UNAVAILABLE", "Password reset is not available for this account." },
        { "INVALID_VERIFICATION_CODE", authInvalidCodeMessage },
        { "INVALID_RESET_CODE", authInvalidCodeMessage },
        { "SESSION_INVALID", authSessionExpiredMessage },
        { "SESSION_EXPIRED", authSessionExpiredMessage },
        { "LimitExceededException", "Too many attempts. Please try again shortly." },
        { "TooManyRequestsException", "Too many attempts. Please try again shortly." },
        { "UnsupportedPlatform", "Social sign-in is only supported on iOS and Android." },
        { "UserCancelledException", "Social sign-in was cancelled." },
        { "AuthorizationFailed", "Social sign-in did not complete. Please try again." },
        { "NetworkError", "Network error. Please check your connection and try again." },
        // The local backend's own refusals: its English words never reach the user.
        { "AUTH_METHOD_CONFLICT", "This email already uses another sign-in method." },
        { "INVALID_GRANT", "Social sign-in failed. Please try again." },
        { "InvalidPasswordException", "Password does not meet the requirements." },
        { "INVALID_FEEDBACK", "The feedback could not be read." },
        { "CONSENT_REQUIRED", "Please agree to the Terms of Service and Privacy Policy." },
    };
    if (const auto found = messages.find(code); found != messages.end())
        return found->second;
    return std::nullopt;
}

std::string AuthService::friendlyErrorMessage(const CognitoApiException& error)
{
    if (auto known = messageForBackendCode(error.code))
        return std::move(*known);
    auto message = trimmed(error.message);
    return message.empty() ? "Authentication failed. Please try again." : message;
}

} // namespace tramelo
