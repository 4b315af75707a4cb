/*
 * Provides the inert defaults for announcements: the tasks are already completed and carry no
 * announcement, a refusal or nothing. Only the eligibility test computes a result, and it uses its
 * two arguments alone, so it gives real answers even though nothing is ever installed here.
 */
#include "app/helpers/telemetry/remote_announcement_manager.h"

namespace tramelo
{

async::Task<> RemoteAnnouncementManager::refreshInBackground()
{
    return async::Task<>::completed();
}

async::Task<std::optional<RemoteAnnouncement>> RemoteAnnouncementManager::installedAnnouncement()
{
    return async::Task<std::optional<RemoteAnnouncement>>::completed(std::nullopt);
}

bool RemoteAnnouncementManager::isEligibleForUser(std::chrono::system_clock::time_point accountCreatedAt, const RemoteAnnouncement& announcement)
{
    // Both bounds are inclusive and each is optional: an account created exactly at the earliest
    // or latest time is eligible, and without bounds every account is.
    if (announcement.minAccountCreatedAt.has_value() && accountCreatedAt < *announcement.minAccountCreatedAt)
        return false;
    return ! (announcement.maxAccountCreatedAt.has_value() && accountCreatedAt > *announcement.maxAccountCreatedAt);
}

async::Task<bool> RemoteAnnouncementManager::shouldShowBanner(RemoteAnnouncement)
{
    // Refuses whatever the announcement's presentation mode says.
    return async::Task<bool>::completed(false);
}

async::Task<bool> RemoteAnnouncementManager::shouldShowModal(RemoteAnnouncement)
{
    return async::Task<bool>::completed(false);
}

async::Task<> RemoteAnnouncementManager::markModalSeen(RemoteAnnouncement)
{
    return async::Task<>::completed();
}

async::Task<> RemoteAnnouncementManager::markDismissed(std::string, RemoteAnnouncement, std::string)
{
    return async::Task<>::completed();
}

void RemoteAnnouncementManager::trackShown(const RemoteAnnouncement&, const std::string&) {}

} // namespace tramelo
