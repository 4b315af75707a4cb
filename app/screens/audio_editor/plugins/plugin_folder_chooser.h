#pragma once

// Asks the user for a folder of plug-ins. Replaced in tests.

#include "embedding/async/task.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tramelo
{

class PluginFolderChooser
{
public:
    virtual ~PluginFolderChooser() = default;
    // The chosen folder; none when the user chose nothing.
    virtual async::Task<std::optional<std::filesystem::path>> chooseFolder(std::string title) = 0;
};

class FilePicker;

// The picker's folder dialog (the kit's chooser in the editor), starting in
// the home folder. Throws std::invalid_argument without a picker.
std::shared_ptr<PluginFolderChooser> makePluginFolderChooser(std::shared_ptr<FilePicker> picker);

} // namespace tramelo
