/*
 * Keeps one record with its time and a serial number. accept compares with pending(), so a lapsed
 * destination can be recorded again, while clear looks at the record itself, lapsed or not. Both
 * raise the serial before they notify, so a listener already reads the new state.
 */
#include "app/helpers/app_links/project_invitation_destinations.h"

namespace tramelo
{

ProjectInvitationDestinations::ProjectInvitationDestinations(Clock c) : clock(std::move(c)) {}

std::chrono::milliseconds ProjectInvitationDestinations::systemClock()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
}

std::optional<ProjectInvitationDestination> ProjectInvitationDestinations::pending() const
{
    if (! recorded.has_value())
        return std::nullopt;
    // An age of 86,399,999 ms is still pending and 86,400,000 is not. Lapsing erases nothing and
    // notifies nobody; it shows only when asked.
    const auto age = clock() - recordedAt;
    // A clock set back makes the age negative: still pending, never forever.
    if (age >= lifetime || age <= -lifetime)
        return std::nullopt;
    return recorded;
}

void ProjectInvitationDestinations::accept(const ProjectInvitationDestination& destination)
{
    if (! destination.isValid())
        throw InvalidDestination();
    const auto current = pending();
    if (current.has_value() && current->identity() == destination.identity())
        return;
    recorded = destination;
    recordedAt = clock();
    ++serialNumber;
    notifyListeners();
}

void ProjectInvitationDestinations::clear(const ProjectInvitationDestination& destination)
{
    if (! recorded.has_value() || recorded->identity() != destination.identity())
        return;
    recorded.reset();
    ++serialNumber;
    notifyListeners();
}

} // namespace tramelo
