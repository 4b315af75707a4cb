/*
 * Builds the date, label and cloud status texts for a project from its metadata and sync facts.
 * Dates and member labels go through the caller's translator, while localCloudStatus returns its
 * texts in English. The status is picked by precedence: a shared-cache copy, a running sync, no
 * cloud link, a recorded issue, and last the comparison of revisions. Moving one of these checks
 * changes what the user sees when several apply.
 */
#include "app/screens/projects/project_tile_texts.h"

#include "app/core/iso8601.h"
#include "app/core/text_units.h"
#include "app/helpers/project_library/project_families.h"

#include <ctime>

namespace tramelo
{
namespace
{
// Colours are ARGB with alpha first: 0xB3 is 179 of 255, about 70%.
constexpr std::uint32_t statusBlue = 0xFFA4C2FF;
constexpr std::uint32_t statusAmber = 0xFFFFC56E;
constexpr std::uint32_t whiteAt70 = 0xB3FFFFFF;
// Compared as text with the recorded issue, and spelled out again in localProjectMenu for its
// Retry entry, so the two must stay identical.
constexpr const char* pendingSave = "Saved on this device · Cloud save pending";
} // namespace

std::string formatLastOpened(std::int64_t millisecondsSinceEpoch)
{
    const auto local = localParts(millisecondsSinceEpoch);
    // The result has 16 characters for a four-digit year, as in "2024.03.07 09:05", so it fits
    // with its terminator.
    char text[32];
    std::strftime(text, sizeof text, "%Y.%m.%d %H:%M", &local);
    return text;
}

std::string lastOpenedLine(const TileTranslator& translate, std::int64_t millisecondsSinceEpoch)
{
    return translate("Last opened") + " : " + formatLastOpened(millisecondsSinceEpoch);
}

// A frozen mix shows when it was created, other members when they were last opened.
std::string familyMemberDateLine(const TileTranslator& translate, const ProjectMeta& member)
{
    if (! projectIsFrozenMix(member))
        return lastOpenedLine(translate, member.lastOpenedAt);
    // A key of its own: the notices' "Created" carries its colon in Korean and Japanese.
    auto line = translate("Created : {date}");
    // The placeholder lets a translation put the date anywhere; one without it is shown with no
    // date. 6 is the length of "{date}".
    const auto at = line.find("{date}");
    return at == std::string::npos ? line : line.replace(at, 6, formatLastOpened(member.createdAt));
}

std::string familyMemberLabel(const TileTranslator& translate, const ProjectMeta& member)
{
    if (! projectIsFrozenMix(member))
        return translate("Original");
    auto label = ProjectManager::frozenMixLabel(member.name);
    // Only these words are translated, so "Frozen mix 2" would keep its number. A label without
    // them is returned unchanged.
    if (const auto at = label.find("Frozen mix"); at != std::string::npos)
        label.replace(at, std::string_view("Frozen mix").size(), translate("Frozen mix"));
    return label;
}

LocalCloudStatusPresentation localCloudStatus(const LocalCloudStatusInputs& in)
{
    if (in.sharedCacheCopy)
    {
        if (in.sharedCacheRole == "editor")
        {
            // A running sync hides the device status, and a missing status falls back to the
            // recovery text.
            const auto second = in.syncInFlight ? std::string("Saving to cloud…")
                                                : in.sharedCacheDeviceStatus.value_or("Device sync needs recovery");
            return { "Edit access\n" + second, ProjectStatusIcon::editOutlined, statusBlue };
        }
        return { "View Only", ProjectStatusIcon::visibilityOutlined, statusBlue };
    }
    // Checked before the issue, so a new attempt replaces the message of an earlier failure.
    if (in.syncInFlight)
        return { "Saving to cloud…", ProjectStatusIcon::syncRounded, statusBlue };

    // A blank cloud id counts as no link. A null project is allowed here.
    const bool hasCloudReference = in.boundCloudItem || (in.project != nullptr && ! isBlank(in.project->cloudProjectId.value_or("")));
    if (! hasCloudReference && ! in.cloudSyncIssue.has_value())
        return { "Saved on this device", ProjectStatusIcon::phoneAndroidRounded, whiteAt70 };

    if (in.cloudSyncIssue.has_value())
    {
        // The issue's own text is shown; only icon and colour depend on it. A pending save stays
        // in muted white, while an unrecognised issue gets amber.
        const auto& issue = *in.cloudSyncIssue;
        if (issue == "Choose a version")
            return { issue, ProjectStatusIcon::compareArrowsRounded, statusAmber };
        if (issue == pendingSave)
            return { issue, ProjectStatusIcon::cloudQueueRounded, whiteAt70 };
        return { issue, ProjectStatusIcon::cloudOffRounded, statusAmber };
    }

    // Reached only with a cloud link and no issue. The project is dereferenced, so whoever sets
    // boundCloudItem must supply it too.
    switch (resolveProjectCloudFreshness(in.boundCloudItem, in.boundDocumentRevision, *in.project))
    {
        case ProjectCloudFreshness::synced: return { "Saved to cloud", ProjectStatusIcon::cloudDoneRounded, statusBlue };
        case ProjectCloudFreshness::localChanges: return { "Saved on this device", ProjectStatusIcon::cloudOffRounded, statusAmber };
        case ProjectCloudFreshness::cloudAhead: return { "Cloud update available", ProjectStatusIcon::cloudDownloadRounded, statusAmber };
        case ProjectCloudFreshness::diverged: return { "Choose a version", ProjectStatusIcon::compareArrowsRounded, statusAmber };
        // An unknown state falls through to the line below, which claims no more than the save on
        // this device.
        case ProjectCloudFreshness::linkedUnknown: break;
    }
    return { "Saved on this device", ProjectStatusIcon::cloudOutlined, 0xADF4F4F4 };
}

} // namespace tramelo
