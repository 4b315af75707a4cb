#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tramelo
{

// Where the per-user association of project bundles goes.
struct FileAssociationLocations
{
    std::filesystem::path executable; // absolute path of the running program
    std::filesystem::path dataHome;   // $XDG_DATA_HOME
    std::filesystem::path configHome; // $XDG_CONFIG_HOME

    // The running executable and the user's XDG folders (relative values are
    // ignored, as the XDG rules ask); none when the home folder is unknown
    // (no $HOME and no password database entry).
    static std::optional<FileAssociationLocations> forCurrentUser();
};

// Runs a tool given as an argument vector; the first element is the program name.
using AssociationToolRunner = std::function<void(const std::vector<std::string>& arguments)>;

// Points project bundles (*.tramelo, "application/x-tramelo") at the running
// executable, at every start: the shared-mime-info package, the desktop entry
// and, for a type the user has no default for, the default-handler line of
// mimeapps.list (a default the user chose stays), each written on its own so
// one failure does not stop the others, and only when its content differs.
// When anything was written, or a database is missing or older than the
// files it is built from, that database is refreshed through the tool runner.
// Failures are silent; returns whether anything was written. Blocks on the disk and the tools: call it off the message thread.
bool registerFileAssociation(const FileAssociationLocations& locations, const AssociationToolRunner& runTool);

// Runs the tool when it is found on PATH, with a time-out; its output is discarded.
void runAssociationToolIfPresent(const std::vector<std::string>& arguments);

// The Exec value of a desktop entry that opens one file with the program:
// the program path quoted and escaped by the desktop-entry rules, then "%f".
std::string desktopEntryExec(const std::filesystem::path& executable);
// The same for the app-link entry: the quoted program, then "%u".
std::string linkDesktopEntryExec(const std::filesystem::path& executable);

// Replaces or adds one "key=value" line in a group of an INI-style file such as
// mimeapps.list, keeping every other line as it is.
std::string withDesktopFileKey(std::string_view contents, std::string_view group, std::string_view key, std::string_view value);

} // namespace tramelo
