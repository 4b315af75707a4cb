#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tramelo
{

// Where an app link sends the user: a project group, a project inside a
// group, or a sharing link.
struct ProjectInvitationDestination
{
    std::string groupId;
    std::string projectId; // empty for a group
    std::optional<std::string> shareToken; // set only for a sharing link
    bool groupOnly = false;

    // JSON text of [group id, project id], or ["share", token] for a share link.
    std::string identity() const;
    // Every id and token well formed for its kind.
    bool isValid() const;

    bool operator==(const ProjectInvitationDestination&) const = default;
};

// Not empty, equal to itself trimmed, at most 256 characters, free of control
// characters, "/", "\", "?" and "#", and not "." or "..": ids become path
// segments later, where those two would climb.
bool isValidDestinationId(std::string_view id);
// "sl1." then 43 URL-safe Base64 characters, ".", and 43 more.
bool isValidShareToken(std::string_view token);

} // namespace tramelo
