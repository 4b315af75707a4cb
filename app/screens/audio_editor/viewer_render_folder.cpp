#include "app/screens/audio_editor/viewer_render_folder.h"

#include "app/core/private_folder.h"

namespace tramelo
{

std::filesystem::path createViewerRenderFolder()
{
    // Renders of other people's projects stay readable by this user alone.
    return private_folder::createUniqueFolder(private_folder::cacheFolder(), "tramelo_viewer_render_");
}

} // namespace tramelo
