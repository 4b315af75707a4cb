#pragma once

#include "embedding/async/task.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tramelo
{

// The platform picker could not open because another one is still up.
class FilePickerAlreadyOpen : public std::runtime_error
{
public:
    FilePickerAlreadyOpen() : std::runtime_error("multiple_request") {}
};

// Picks one ".tramelo" file. Replaced in tests.
class ProjectFilePicker
{
public:
    virtual ~ProjectFilePicker() = default;
    // The picked files, or none when the user cancelled.
    virtual async::Task<std::optional<std::vector<std::filesystem::path>>> pickProjectBundle() = 0;
};

// The platform's picker (juce::FileChooser, asynchronous).
std::shared_ptr<ProjectFilePicker> makePlatformProjectFilePicker();

} // namespace tramelo
