#include "app/screens/audio_editor/preserved_project_track.h"

#include "app/core/json_fields.h"
#include "app/core/text_units.h"
#include "app/screens/audio_editor/project_model.h"

namespace tramelo
{

void preserveRejectedProjectTrack(ProjectModel& project, const Json& entry, std::int64_t position, std::string reason)
{
    std::string key;
    if (const auto* id = presentField(entry, "clipId"))
        key = trimmed(textOfValue(*id));
    if (key.empty())
        key = "project_track_" + std::to_string(position);
    project.preservedTracks[key] = { position, entry, std::move(reason) };
}

} // namespace tramelo
