/*
 * Holds the rules for a well-formed destination and the text by which two are compared. isValid
 * takes the kind from the fields, sharing link first, then group, then project, and refuses fields
 * that belong to another kind; the two free functions judge single strings and serve the link
 * parser too.
 */
#include "app/helpers/app_links/project_invitation_destination.h"

#include "app/core/text_units.h"

#include <nlohmann/json.hpp>

namespace tramelo
{
namespace
{
bool isUrlSafeBase64(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
} // namespace

std::string ProjectInvitationDestination::identity() const
{
    // JSON quoting keeps the two parts apart whatever they hold; a group "g" gives ["g",""].
    const auto array = shareToken.has_value() ? nlohmann::json::array({ "share", *shareToken }) : nlohmann::json::array({ groupId, projectId });
    return array.dump();
}

bool ProjectInvitationDestination::isValid() const
{
    if (shareToken.has_value())
        return isValidShareToken(*shareToken) && groupId.empty() && projectId.empty() && ! groupOnly;
    if (groupOnly)
        return isValidDestinationId(groupId) && projectId.empty();
    return isValidDestinationId(groupId) && isValidDestinationId(projectId);
}

bool isValidDestinationId(std::string_view id)
{
    if (id.empty() || trimmedView(id) != id || utf16Length(id) > 256 || id == "." || id == "..")
        return false;
    for (const auto c : id)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '?' || c == '#')
            return false;
    return true;
}

bool isValidShareToken(std::string_view token)
{
    constexpr std::size_t part = 43;
    // The size must be 4 + 43 + 1 + 43 = 91, with the second dot at index 47; testing it first
    // keeps that index in range.
    if (token.size() != 4 + part + 1 + part || ! token.starts_with("sl1.") || token[4 + part] != '.')
        return false;
    for (std::size_t i = 4; i < token.size(); ++i)
        if (i != 4 + part && ! isUrlSafeBase64(token[i]))
            return false;
    return true;
}

} // namespace tramelo
