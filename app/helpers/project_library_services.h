#pragma once

#include "app/helpers/project_comments_portability.h"
#include "app/helpers/project_json_text.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tramelo
{

// What the library needs of subsystems that are built elsewhere (comments,
// compatibility projections, bundles). Each is a replaceable function so that the
// library works, and is tested, before those subsystems exist.
struct ProjectLibraryServices
{
    // Writes the comments of source into target's "comments.json".
    std::function<void(const std::filesystem::path& target,
                       const std::filesystem::path& source,
                       bool independent,
                       const ProjectCommentsPortableSnapshot* snapshot)>
        copyPortableProjectComments;

    // The change fingerprint of a document in its present state.
    std::function<std::string(const Json& document)> cloudChangeFingerprint;

    // Whether the folder's compatibility projection reflects its present document.
    std::function<bool(const std::filesystem::path& folder)> compatibilityIsCurrent;

    // Rebases the folder's compatibility projection on the document.
    std::function<void(const std::filesystem::path& folder, const Json& document, bool strict)>
        rebaseCompatibilityProjection;

    // Replaces the folder's project by a legacy version bundle's content.
    std::function<void(const std::filesystem::path& bundle, const std::filesystem::path& folder)>
        updateProjectFromBundle;

    // Captures the comments of a project for a restore when the caller passes none.
    std::function<std::unique_ptr<ProjectCommentsPortableSnapshot>(const std::filesystem::path& folder,
                                                                   const Json& sourceDocument)>
        captureCommentsSnapshot;

    // The fingerprint of the folder's published assets (its audio, compatibility
    // audio included) as the cloud computes it; none when it cannot be computed.
    std::function<std::optional<std::string>(const std::filesystem::path& folder)> cloudProjectAssetsFingerprint {};

    // Whether the folder's recorded asset index still matches the published fingerprint.
    std::function<bool(const std::filesystem::path& folder, const std::string& publishedFingerprint)> assetIndexMatchesBaseline {};

    // The project state that opens the folder with compatible audio in place of
    // plug-ins (resolved as if none were available); none when it would not.
    std::function<std::optional<Json>(const std::filesystem::path& folder)> resolveCompatibilityForOpen {};

    // The file a track's "fileName" names under the folder, compatibility audio included.
    std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder, const std::string& fileName)>
        resolveCompatibilityAudioFile {};

    // Copies rendered audio into an edited copy's "audio" folder: the promoted
    // file of each source file, by the source's normalised path.
    std::function<std::map<std::string, std::filesystem::path>(const std::filesystem::path& copy,
                                                               const std::vector<std::filesystem::path>& sources)>
        promoteAudioForEditedCopy {};

    static ProjectLibraryServices& current();
};

} // namespace tramelo
