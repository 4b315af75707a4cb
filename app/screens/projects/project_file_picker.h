#pragma once

#include "app/widgets/kit_file_picker.h"
#include "embedding/async/task.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tramelo
{

// Picks one ".tramelo" file. Replaced in tests.
class ProjectFilePicker
{
public:
    virtual ~ProjectFilePicker() = default;
    // The picked files, or none when the user cancelled.
    virtual async::Task<std::optional<std::vector<std::filesystem::path>>> pickProjectBundle() = 0;
};

// The kit's file chooser on the context's navigator, one at a time, listing
// folders and ".tramelo" files.
std::shared_ptr<ProjectFilePicker> makeKitProjectFilePicker(juce::Component& context);

} // namespace tramelo
