/*
 * Turns the facts about a project into an ordered list of menu entries. Each builder appends
 * entries in display order, so the order of its checks is the order on screen, and
 * entriesWithActions then removes the entries whose action is not in a given set. Labels stay in
 * English here, and nothing is kept between calls.
 */
#include "app/screens/projects/project_menus.h"

#include "app/core/text_units.h"

#include <algorithm>

namespace tramelo
{
namespace
{
using A = ProjectMenuAction;

// The entry keeps the bare pointers, so label and icon must outlive it; string literals do.
ProjectMenuEntry entry(const char* label, const char* icon, A action, bool destructive = false)
{
    return { label, icon, action, destructive };
}

// A missing or blank account id is no mismatch. Only accountId is trimmed here, so userId must
// come in trimmed.
bool setAndDiffers(const std::optional<std::string>& accountId, const std::string& userId)
{
    return accountId.has_value() && ! isBlank(*accountId) && trimmed(*accountId) != userId;
}
} // namespace

std::vector<ProjectMenuEntry> projectFileActions()
{
    return {
        entry("Duplicate", "copy", A::duplicate),
        entry("Version History", "history", A::versionHistory),
        entry("Save (.tramelo)", "download", A::saveBundle),
        entry("Share (.tramelo)", "share", A::shareBundle),
        entry("Export to Audio", "audio_file", A::exportAudio),
    };
}

std::vector<ProjectMenuEntry> localProjectMenu(const LocalProjectMenuFacts& f)
{
    std::vector<ProjectMenuEntry> menu;
    // A shared-cache copy gets a menu of its own and returns early, so the rename, delete and sync
    // rules below do not apply to it.
    if (f.sharedCacheCopy)
    {
        menu.push_back(entry("Project Info", "info", A::projectInfo));
        if (f.bound && f.canManageBoundAccess)
            menu.push_back(entry("Share project", "person_add", A::shareOwnerProject));
        menu.push_back(entry("Recover device draft", "restore", A::recoverDeviceDraft));
        menu.push_back(entry("Save a copy", "copy", A::saveCopy));
        menu.push_back(entry("Export to Audio", "audio_file", A::exportAudio));
        menu.push_back(entry("Save (.tramelo)", "download", A::saveBundle));
        return menu;
    }

    menu.push_back(entry("Project Info", "info", A::projectInfo));
    if (f.cloudGiven)
        menu.push_back(entry("Open", "folder_open", A::open));
    if (f.canPrepareDeviceOriginal)
        menu.push_back(entry("Share project", "person_add", A::shareDeviceOriginal));
    // The mismatch offer needs a signed-in user, an unbound project and no device original to
    // share. Signed in as "u1" with no cloud account and library account "u2", the project gets
    // the offer; with "u1" in both it does not.
    const auto userId = trimmed(f.signedInUserId);
    if (! f.canPrepareDeviceOriginal && ! userId.empty() && ! f.bound
        && (setAndDiffers(f.cloudAccountId, userId) || setAndDiffers(f.libraryAccountId, userId)))
        menu.push_back(entry("Share project", "person_add", A::offerAccountMismatchCopy));
    if (f.hasShareableCloud)
        menu.push_back(entry("Share project", "person_add", A::shareOwnerProject));
    // An unbound project can be renamed freely, while a bound one needs the permission. Deleting
    // follows the same rule below.
    if (! f.bound || f.canRenameBound)
        menu.push_back(entry("Rename", "edit", A::rename));
    // A pending review takes the place of Retry, so the two never appear together. Retry depends
    // on the exact issue text, which localCloudStatus also compares; rewording it in one place
    // breaks the match. An unset issue equals no text.
    if (f.cloudFeatureOn && f.needsCloudReview)
        menu.push_back(entry("Choose a version", "compare_arrows", A::chooseVersion));
    else if (f.cloudFeatureOn && f.cloudSyncIssue == "Saved on this device · Cloud save pending")
        menu.push_back(entry("Retry", "refresh", A::retrySync));
    for (auto& file : projectFileActions())
        menu.push_back(file);
    if (! f.bound || f.canDeleteBound)
        menu.push_back(entry("Delete Project", "delete", A::deleteProject, true));
    return menu;
}

std::vector<ProjectMenuEntry> cloudProjectMenu(const CloudProjectMenuFacts& f)
{
    std::vector<ProjectMenuEntry> menu;
    if (f.canRename)
        menu.push_back(entry("Rename", "edit", A::rename));
    // Either permission is enough for sharing, but both count only while the cloud feature is on.
    if (f.cloudFeatureOn && (f.canManageAccess || f.canPrepareOwnerCloud))
        menu.push_back(entry("Share project", "person_add", A::shareOwnerProject));
    menu.push_back(entry("Project Info", "info", A::projectInfo));
    menu.push_back(entry("Download & Open", "cloud_download", A::downloadAndOpen));
    if (f.canDelete)
        menu.push_back(entry("Delete Project", "delete", A::deleteProject, true));
    return menu;
}

// The set is a function-local static, so the returned reference stays valid between calls. While
// it is empty, filtering by it leaves no entries at all.
const std::set<ProjectMenuAction>& builtProjectMenuActions()
{
    // Details, rename, delete, duplicate, versions, bundles and export arrive
    // with their own screens; until then their entries stay hidden.
    static const std::set<ProjectMenuAction> built;
    return built;
}

// Works on its own copy of the list and keeps the order of the entries that remain.
std::vector<ProjectMenuEntry> entriesWithActions(std::vector<ProjectMenuEntry> entries, const std::set<ProjectMenuAction>& built)
{
    std::erase_if(entries, [&](const ProjectMenuEntry& e) { return built.count(e.action) == 0; });
    return entries;
}

} // namespace tramelo
