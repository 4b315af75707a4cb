#pragma once

#include <filesystem>

namespace tramelo::platform_paths
{

// The user's home ($HOME).
std::filesystem::path homeDirectory();

// The documents folder: XDG_DOCUMENTS_DIR from xdg-user-dirs' user-dirs.dirs,
// else ~/Documents. Read afresh on every call.
std::filesystem::path documentsDirectory();

// Private per-user application data: $XDG_DATA_HOME/tramelo, else ~/.local/share/tramelo.
std::filesystem::path applicationSupportDirectory();

// Private configuration: $XDG_CONFIG_HOME/tramelo, else ~/.config/tramelo.
std::filesystem::path applicationConfigDirectory();

} // namespace tramelo::platform_paths
