#pragma once

#include "app/helpers/project_json_text.h"

#include <filesystem>
#include <memory>

namespace tramelo
{

// The comments of a project captured for a copy or an export. The comments
// subsystem provides the real snapshot; the library only asks it these questions.
class ProjectCommentsPortableSnapshot
{
public:
    virtual ~ProjectCommentsPortableSnapshot() = default;

    // Runs the snapshot's check and requires the same project folder.
    virtual void validateFor(const std::filesystem::path& folder) const = 0;
    // Requires the document's comment source binding to be the captured one.
    virtual void validateProject(const Json& document) const = 0;
    virtual bool hasThreads() const = 0;
    // The same snapshot with every clip-anchored thread marked as having no
    // location (rendered audio keeps no clip positions); none when there is
    // no comment document to change.
    virtual std::shared_ptr<const ProjectCommentsPortableSnapshot> withClipLocationsUnavailable() const { return nullptr; }
};

} // namespace tramelo
