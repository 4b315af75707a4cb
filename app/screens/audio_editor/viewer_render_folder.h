#pragma once

#include <filesystem>

namespace tramelo
{

// Makes a fresh folder for the instrument renders of a listening session,
// "tramelo_viewer_render_<random>", inside the user's application cache
// folder, which is made private to the user (0700) first. Blocking: run it
// on a worker. Throws std::filesystem::filesystem_error on failure.
std::filesystem::path createViewerRenderFolder();

} // namespace tramelo
