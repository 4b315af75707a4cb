#pragma once

#include <filesystem>
#include <optional>

namespace tramelo::platform_paths
{

// The user's home: $HOME, else the password database's entry. Throws
// FileSystemError when neither names one; a shared folder in its place
// (the temporary one) could have been made by another user first.
std::filesystem::path homeDirectory();

// The user's home when it is known: $HOME, else the password database's entry.
std::optional<std::filesystem::path> knownHomeDirectory();

// The user's data and configuration folders: $XDG_DATA_HOME and
// $XDG_CONFIG_HOME when absolute, else ~/.local/share and ~/.config
// (throwing as homeDirectory does when the home is unknown).
std::filesystem::path dataHome();
std::filesystem::path configHome();

// The documents folder: XDG_DOCUMENTS_DIR from xdg-user-dirs' user-dirs.dirs,
// else ~/Documents. Read afresh on every call.
std::filesystem::path documentsDirectory();

// Private per-user application data: $XDG_DATA_HOME/tramelo, else ~/.local/share/tramelo.
std::filesystem::path applicationSupportDirectory();

// Private configuration: $XDG_CONFIG_HOME/tramelo, else ~/.config/tramelo.
std::filesystem::path applicationConfigDirectory();

// Removes HOME and the XDG folder variables whose values are relative paths.
// The program ignores them, as the XDG rules say; the tools it starts (the
// desktop settings reader among them) take them as they are, relative to the
// folder the program was started in, and write there. Call it first in main,
// before any thread can read the environment.
void dropRelativeFolderVariables();

// The folder of the running program's own file (/proc/self/exe), where its
// shipped assets and tools sit. JUCE's currentExecutableFile names the module
// JUCE lives in, which here is the shared libtramelo_juce.so, not the program.
std::filesystem::path programFolder();

// Private per-user cache: $XDG_CACHE_HOME/tramelo when absolute, else ~/.cache/tramelo.
std::filesystem::path applicationCacheDirectory();

} // namespace tramelo::platform_paths
