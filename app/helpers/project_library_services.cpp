/*
 * Keeps one program-wide set of replaceable library functions, whose defaults mostly do nothing,
 * and hashes a document's content as the default change fingerprint.
 */
#include "app/helpers/project_library_services.h"

#include "app/core/sha.h"

#include <algorithm>
#include <stdexcept>

namespace tramelo
{

namespace
{
// Keys that say who or where a project is, not what it contains.
constexpr const char* identityKeys[] = {
    "projectId", "project_id", "name", "createdAt", "lastOpenedAt", "undoHistory", "familyId", "mixKind",
    "forkedFromProjectId", "compatibility", "libraryAccountId", "bundledDemoAssetPath"
};

// Stand-in until the compatibility service lands: content without identity and binding keys.
std::string contentFingerprint(const Json& document)
{
    auto copy = document;
    for (const auto* key : identityKeys)
        copy.erase(key);
    for (auto it = copy.begin(); it != copy.end();)
    {
        const auto& key = it.key();
        // A prefix test on top-level keys alone: "cloudProjectId" goes, while a "cloud" key inside
        // a nested object still counts.
        if (key.rfind("cloud", 0) == 0)
            it = copy.erase(it);
        else
            ++it;
    }
    // Sorted first, so documents that differ only in key order hash alike.
    return sha256Hex(encodeJsonText(jsonWithSortedKeys(copy)));
}
} // namespace

// Callers share this mutable instance, so a replaced function serves every later call; no lock
// guards the replacing.
ProjectLibraryServices& ProjectLibraryServices::current()
{
    // Filled by position, in the struct's field order. Fields after the sixth stay empty, and
    // calling an empty std::function throws.
    static ProjectLibraryServices services {
        [](const std::filesystem::path&, const std::filesystem::path&, bool, const ProjectCommentsPortableSnapshot*) {},
        contentFingerprint,
        [](const std::filesystem::path&) { return false; },
        [](const std::filesystem::path&, const Json&, bool) {},
        [](const std::filesystem::path&, const std::filesystem::path&) {
            throw std::runtime_error("Version bundles cannot be imported on this build.");
        },
        [](const std::filesystem::path&, const Json&) { return std::unique_ptr<ProjectCommentsPortableSnapshot>(); },
    };
    return services;
}

} // namespace tramelo
