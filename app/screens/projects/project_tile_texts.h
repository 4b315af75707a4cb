#pragma once

// The texts and status of an on-device project tile, worked out from the
// project and the screen's per-project maps. Texts are English L10n keys;
// the tile translates them when it draws.

#include "app/helpers/project_manager.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <optional>
#include <string>

namespace tramelo
{

// Translates an English text into the view's language.
using TileTranslator = std::function<std::string(std::string_view text)>;

// "yyyy.MM.dd HH:mm" in local time, the same in every language.
std::string formatLastOpened(std::int64_t millisecondsSinceEpoch);
// "Last opened" (translated), " : " and the date.
std::string lastOpenedLine(const TileTranslator& translate, std::int64_t millisecondsSinceEpoch);
// A family member's date: when a frozen mix was made, else when the member
// was last opened, after its word (translated) and " : ".
std::string familyMemberDateLine(const TileTranslator& translate, const ProjectMeta& member);
// "Original", or the frozen-mix label, translated.
std::string familyMemberLabel(const TileTranslator& translate, const ProjectMeta& member);

enum class ProjectStatusIcon
{
    editOutlined,
    visibilityOutlined,
    syncRounded, // drawn as a spinner
    phoneAndroidRounded,
    compareArrowsRounded,
    cloudQueueRounded,
    cloudOffRounded,
    cloudDoneRounded,
    cloudDownloadRounded,
    cloudOutlined
};

struct LocalCloudStatusPresentation
{
    std::string label; // English; translated where displayed
    ProjectStatusIcon icon = ProjectStatusIcon::phoneAndroidRounded;
    std::uint32_t argb = 0xB3FFFFFF;
};

struct LocalCloudStatusInputs
{
    const ProjectMeta* project = nullptr;
    bool sharedCacheCopy = false;
    std::optional<std::string> sharedCacheRole {};
    std::optional<std::string> sharedCacheDeviceStatus {};
    std::optional<std::string> cloudSyncIssue {};
    bool syncInFlight = false;
    bool boundCloudItem = false;
    std::optional<std::int64_t> boundDocumentRevision {};
};

LocalCloudStatusPresentation localCloudStatus(const LocalCloudStatusInputs& inputs);

} // namespace tramelo
