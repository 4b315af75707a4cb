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

// The platform's folder dialog (juce::FileChooser), starting in the home folder.
std::shared_ptr<PluginFolderChooser> makePlatformPluginFolderChooser();

} // namespace tramelo
