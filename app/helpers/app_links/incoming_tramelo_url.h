#pragma once

#include "app/helpers/app_links/project_invitation_destination.h"

#include <optional>
#include <string_view>

namespace tramelo
{

// An app link of the "tramelo" scheme read into the destination it names. The
// one parser of such links: exactly these shapes, anything else is none.
//   tramelo://projects/<group>
//   tramelo://projects/<group>/members/<project>
//   tramelo://share/<share token>
class IncomingTrameloUrl
{
public:
    const ProjectInvitationDestination& destination() const noexcept { return dest; }

    // None for every malformed, over-long or unrecognised link; never throws.
    static std::optional<IncomingTrameloUrl> parse(std::string_view text);

private:
    explicit IncomingTrameloUrl(ProjectInvitationDestination d) : dest(std::move(d)) {}
    ProjectInvitationDestination dest;
};

} // namespace tramelo
