#pragma once

#include "embedding/async/task.h"

#include <chrono>
#include <optional>
#include <string>

namespace tramelo
{

struct RemoteAnnouncement
{
    std::string version;
    std::string presentationMode; // "banner", "modal" or "both"
    std::string style;
    std::string title;
    std::string body;
    std::string primaryButtonLabel;
    std::string secondaryButtonLabel;
    std::string primaryActionUrl;
    std::string mediaType, mediaPath, mediaVersion;
    std::optional<std::chrono::system_clock::time_point> minAccountCreatedAt;
    std::optional<std::chrono::system_clock::time_point> maxAccountCreatedAt;

    bool showsBanner() const { return presentationMode == "banner" || presentationMode == "both"; }
};

// Remote announcements: what is installed, for whom, and what the user did
// with it. This build has no announcement feed yet, so the base installs
// nothing, shows nothing and stores nothing. The feed's manager overrides
// it; tests fake it.
class RemoteAnnouncementManager
{
public:
    virtual ~RemoteAnnouncementManager() = default;

    virtual async::Task<> refreshInBackground();
    virtual async::Task<std::optional<RemoteAnnouncement>> installedAnnouncement();
    // False for an account created before the announcement's earliest or after its latest creation time.
    virtual bool isEligibleForUser(std::chrono::system_clock::time_point accountCreatedAt, const RemoteAnnouncement& announcement);
    virtual async::Task<bool> shouldShowBanner(RemoteAnnouncement announcement);
    virtual async::Task<bool> shouldShowModal(RemoteAnnouncement announcement);
    virtual async::Task<> markModalSeen(RemoteAnnouncement announcement);
    virtual async::Task<> markDismissed(std::string action, RemoteAnnouncement announcement, std::string errorCode = {});
    virtual void trackShown(const RemoteAnnouncement& announcement, const std::string& presentationMode);
};

} // namespace tramelo
