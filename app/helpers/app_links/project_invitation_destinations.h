#pragma once

#include "app/helpers/app_links/project_invitation_destination.h"
#include "app/ui/change_notifier.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tramelo
{

// The one pending app-link destination, for the screen that will take it.
// Held in memory until cloud projects keep it on disk; it lapses after a day.
// Listeners hear of every change. Message thread only.
class ProjectInvitationDestinations : public ui::ChangeNotifier
{
public:
    using Clock = std::function<std::chrono::milliseconds()>; // milliseconds since the epoch
    static constexpr std::chrono::milliseconds lifetime { 86'400'000 };

    explicit ProjectInvitationDestinations(Clock clock = systemClock);

    // The destination when it was recorded less than a day ago.
    std::optional<ProjectInvitationDestination> pending() const;
    // Raised at every accept of a new destination and at every clear.
    std::int64_t serial() const noexcept { return serialNumber; }

    // Records a destination of a new identity with the current time and
    // notifies; the same identity again changes nothing. Throws
    // InvalidDestination ("Invalid project destination.") for a bad id or token.
    void accept(const ProjectInvitationDestination& destination);
    // Forgets the destination when it is the pending one.
    void clear(const ProjectInvitationDestination& destination);

    struct InvalidDestination : std::invalid_argument
    {
        InvalidDestination() : std::invalid_argument("Invalid project destination.") {}
    };

    static std::chrono::milliseconds systemClock();

private:
    Clock clock;
    std::optional<ProjectInvitationDestination> recorded;
    std::chrono::milliseconds recordedAt {};
    std::int64_t serialNumber = 0;
};

} // namespace tramelo
