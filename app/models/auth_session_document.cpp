#include "app/models/auth_session_document.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"

namespace tramelo
{

std::optional<AuthSessionDocument> AuthSessionDocument::fromText(const std::string& text, AuthClock::time_point now)
{
    const auto parsed = parseJsonText(text);
    if (! parsed.ok() || ! parsed.value().is_object())
        return std::nullopt;
    const Json& root = parsed.value();

    AuthSessionDocument document;
    // Without a non-empty "user" (absent, null or {}) a top-level "userId"
    // makes the document itself the profile: the older layout.
    const auto user = root.find("user");
    const bool hasUser = user != root.end() && ! user->is_null() && ! (user->is_object() && user->empty());
    if (hasUser && user->is_object())
        document.user = AuthUserProfile::fromJson(*user, now);
    else if (! hasUser && root.contains("userId"))
        document.user = AuthUserProfile::fromJson(root, now);
    else
        return std::nullopt;

    // An empty map is no token set: read as one it would hold empty tokens.
    if (const auto tokens = root.find("tokens"); tokens != root.end() && ! tokens->is_null())
    {
        if (! tokens->is_object())
            return std::nullopt;
        if (! tokens->empty())
            document.tokens = CognitoTokens::fromJson(*tokens, now);
    }
    if (const auto pending = root.find("pendingEmailUsername"); pending != root.end() && pending->is_string())
        if (auto name = trimmed(pending->get<std::string>()); ! name.empty())
            document.pendingEmailUsername = std::move(name);
    return document;
}

std::string AuthSessionDocument::toText() const
{
    Json root = Json::object();
    root["user"] = user.toJson();
    if (tokens.has_value())
        root["tokens"] = tokens->toJson();
    if (pendingEmailUsername.has_value())
        if (auto name = trimmed(*pendingEmailUsername); ! name.empty())
            root["pendingEmailUsername"] = std::move(name);
    return writeJsonText(root);
}

} // namespace tramelo
