/*
 * Turns the text of a link into a destination, or none, by refusing in stages: length and raw
 * characters, then scheme and "//", then query, fragment, user information and port, then bad
 * percent encoding. What is left is a host and path segments, which must match one of three
 * shapes. The ids and the token pass the same checks that ProjectInvitationDestination::isValid
 * makes, so a parsed link is valid there too.
 */
#include "app/helpers/app_links/incoming_tramelo_url.h"

#include "app/core/text_units.h"

#include <string>
#include <vector>

namespace tramelo
{
namespace
{
constexpr std::size_t maxLinkLength = 4096;

// Empty pieces are kept, so "g/" gives "g" and "", and a link with a trailing slash matches no
// shape. The views point into text, which must outlive them.
std::vector<std::string_view> splitLinkPath(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;)
    {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return parts;
        start = end + 1;
    }
}
} // namespace

std::optional<IncomingTrameloUrl> IncomingTrameloUrl::parse(std::string_view text)
{
    if (utf16Length(text) > maxLinkLength)
        return std::nullopt;
    for (const auto c : text)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F)
            return std::nullopt; // no URI holds raw control characters or spaces

    const auto colon = text.find(':');
    if (colon == std::string_view::npos || lowerAscii(text.substr(0, colon)) != "tramelo")
        return std::nullopt;
    auto rest = text.substr(colon + 1);
    if (! rest.starts_with("//"))
        return std::nullopt;
    rest.remove_prefix(2);
    // A query or a fragment, even an empty one, is refused.
    if (rest.find_first_of("?#") != std::string_view::npos)
        return std::nullopt;

    const auto slash = rest.find('/');
    const auto authority = rest.substr(0, slash);
    // No user information and no port.
    if (authority.find_first_of("@:[]") != std::string_view::npos)
        return std::nullopt;
    const auto host = percentDecoded(authority);
    // The slash test must come before the substr below: npos + 1 wraps to 0, and the host would be
    // read as the first segment.
    if (! host.has_value() || slash == std::string_view::npos)
        return std::nullopt;

    std::vector<std::string> segments;
    // Split first and decoded after, so an encoded "%2F" stays inside its segment, where the id
    // check refuses it.
    for (const auto raw : splitLinkPath(rest.substr(slash + 1), '/'))
    {
        auto decoded = percentDecoded(raw);
        if (! decoded.has_value())
            return std::nullopt;
        segments.push_back(std::move(*decoded));
    }

    const auto lowerHost = lowerAscii(*host);
    if (lowerHost == "projects" && segments.size() == 1 && isValidDestinationId(segments[0]))
        return IncomingTrameloUrl({ segments[0], "", std::nullopt, true });
    if (lowerHost == "share" && segments.size() == 1 && isValidShareToken(segments[0]))
        return IncomingTrameloUrl({ "", "", segments[0], false });
    if (lowerHost == "projects" && segments.size() == 3 && segments[1] == "members" && isValidDestinationId(segments[0])
        && isValidDestinationId(segments[2]))
        return IncomingTrameloUrl({ segments[0], segments[2], std::nullopt, false });
    return std::nullopt;
}

} // namespace tramelo
