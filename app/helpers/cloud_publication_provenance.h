#pragma once

#include "app/helpers/project_json_text.h"

namespace tramelo
{

// Carries the cloud binding recorded on disk into a document about to be written,
// so a save never erases or rolls back a publication; refuses (ProjectStateError)
// when the document on disk was updated from the cloud or bound elsewhere.
void preserveCloudPublication(Json& state, const Json& onDisk);

} // namespace tramelo
