#pragma once

// The options menus of project tiles as data: which entries a project's
// menu holds, in order, for the facts the screen knows about it. The views
// show only the entries whose actions this build carries, and no menu
// button at all when none is left.

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tramelo
{

enum class ProjectMenuAction
{
    projectInfo,
    open,
    shareDeviceOriginal,
    offerAccountMismatchCopy,
    shareOwnerProject,
    rename,
    chooseVersion,
    retrySync,
    duplicate,
    versionHistory,
    saveBundle,
    shareBundle,
    exportAudio,
    deleteProject,
    recoverDeviceDraft,
    saveCopy,
    downloadAndOpen
};

struct ProjectMenuEntry
{
    const char* label = ""; // English; the L10n key and the entry's identity
    const char* icon = "";
    ProjectMenuAction action = ProjectMenuAction::projectInfo;
    bool destructive = false;

    bool operator==(const ProjectMenuEntry&) const = default;
};

// What the menu of a local project depends on. "Cloud given" is a menu built
// from a cloud entry; "bound" is the cloud project the local one is bound to.
struct LocalProjectMenuFacts
{
    bool sharedCacheCopy = false;
    bool cloudGiven = false;
    bool bound = false;
    bool canManageBoundAccess = false;
    bool canRenameBound = false;
    bool canDeleteBound = false;
    bool canPrepareDeviceOriginal = false;
    bool hasShareableCloud = false;
    bool cloudFeatureOn = false;
    bool needsCloudReview = false;
    std::optional<std::string> cloudSyncIssue;
    std::string signedInUserId;
    std::optional<std::string> cloudAccountId;
    std::optional<std::string> libraryAccountId;
};

struct CloudProjectMenuFacts
{
    bool canRename = false;
    bool canManageAccess = false;
    bool canPrepareOwnerCloud = false;
    bool canDelete = false;
    bool cloudFeatureOn = false;
};

std::vector<ProjectMenuEntry> projectFileActions();
std::vector<ProjectMenuEntry> localProjectMenu(const LocalProjectMenuFacts& facts);
// The menu of a cloud project without a copy on this device.
std::vector<ProjectMenuEntry> cloudProjectMenu(const CloudProjectMenuFacts& facts);

// The actions this build carries; the others join with their features.
const std::set<ProjectMenuAction>& builtProjectMenuActions();
std::vector<ProjectMenuEntry> entriesWithActions(std::vector<ProjectMenuEntry> entries, const std::set<ProjectMenuAction>& built);

} // namespace tramelo
