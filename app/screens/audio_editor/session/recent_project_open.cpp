/*
 * Turns a project's JSON document and the facts of its opening into a recent-project reference.
 * Reading and building are separate calls, and each answers nullopt when it has nothing usable.
 * The builder keeps no state and settles the kind before it fills in account and cloud ids.
 */
#include "app/screens/audio_editor/session/recent_project_open.h"

#include "app/core/file_system.h"
#include "app/core/text_units.h"

namespace tramelo
{
namespace
{
std::string textOf(const Json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end() || found->is_null())
        return {};
    // A non-string value is kept as its JSON text, so the number 42 gives "42".
    return found->is_string() ? trimmed(found->get<std::string>()) : trimmed(found->dump());
}
} // namespace

std::optional<RecentProjectReference> recentProjectReference(const RecentProjectOpen& open, const Json& projectJson)
{
    const Json document = projectJson.is_object() ? projectJson : Json::object();
    auto cloudProjectId = textOf(document, "cloudProjectId");
    if (cloudProjectId.empty())
        cloudProjectId = textOf(document, "cloud_project_id");
    const bool cloud = ! cloudProjectId.empty();
    if (cloud && ! open.signedInUserId.has_value())
        return std::nullopt;

    RecentProjectReference reference;
    // Cloud is tested first: a document with both a cloud id and the demo key is "owner".
    reference.kind = cloud ? "owner" : document.contains("bundledDemoAssetPath") ? "demo" : "local";
    if (open.insideSharedCache)
    {
        // Two empty optionals compare equal, so without the has_value test a signed-out opening
        // would pass as shared.
        if (! open.accessContextUserId.has_value() || open.accessContextUserId != open.signedInUserId)
            return std::nullopt;
        reference.kind = "shared";
    }
    reference.localProjectId = open.localProjectId;
    // Normalised as text only, without resolving symlinks: "/a/b/../c" becomes "/a/c".
    reference.directory = std::filesystem::absolute(open.projectDir).lexically_normal();
    reference.openedAtMs = open.openedAtMs;
    if (cloud)
    {
        reference.accountId = open.accessContextUserId.has_value() ? open.accessContextUserId : open.signedInUserId;
        reference.cloudProjectId = cloudProjectId;
        if (auto group = textOf(document, "cloudGroupId"); ! group.empty())
            reference.groupId = std::move(group);
    }
    else if (auto account = textOf(document, "libraryAccountId"); ! account.empty())
        reference.accountId = std::move(account);
    return reference;
}

std::optional<Json> recentProjectDocument(const std::filesystem::path& projectJsonFile)
{
    try
    {
        auto parsed = parseJsonText(FileSystem::current().readRegularFile(projectJsonFile));
        if (! parsed.ok() || ! parsed.value().is_object())
            return std::nullopt;
        return std::move(parsed).value();
    }
    catch (const NotARegularFileError&)
    {
        // Unlike malformed JSON, this still allows a reference: an empty object outside the shared
        // cache gives "local".
        return Json::object();
    }
}

} // namespace tramelo
