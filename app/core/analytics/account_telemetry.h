#pragma once

#include "app/core/analytics/analytics_sink.h"
#include "app/core/json_text.h"
#include "embedding/async/task.h"

#include <optional>
#include <string>

namespace tramelo
{

// What the account services tell product analytics, crash reporting and the
// privacy preferences about the signed-in user. Events go through the one
// analytics door like every other event; the other calls are no-ops here:
// the telemetry services replace them, and tests record the calls. Calls
// never throw and never carry a password or a token.
class AccountTelemetry
{
public:
    virtual ~AccountTelemetry() = default;

    static inline constexpr const char* userLoggedIn = "user_logged_in";
    static inline constexpr const char* userSignedUp = "user_signed_up";
    static inline constexpr const char* userLoggedOut = "user_logged_out";

    virtual void identifyUser(const std::string& /*email*/, const std::string& /*displayName*/, const std::string& /*userId*/) {}
    virtual void resetUser() {}
    virtual void setMusicProfile(const std::optional<std::string>& /*musicProfile*/) {}
    virtual void track(const std::string& event, const Json& properties) { analytics::track(event, properties); }

    virtual void setCrashReportingUser(const std::string& /*userId*/) {}
    virtual void clearCrashReportingUser() {}

    virtual void setProductEmailsEnabled(bool /*enabled*/) {}
    // The privacy preference, then analytics and crash-reporting collection.
    virtual async::Task<> applyTelemetryPreference(bool /*enabled*/) { return async::Task<>::completed(); }
    virtual void setCommentTrainingEnabled(const std::string& /*userId*/, bool /*enabled*/) {}
    virtual void completedSignup(const std::string& /*providerName*/, const std::string& /*userId*/) {}
};

} // namespace tramelo
