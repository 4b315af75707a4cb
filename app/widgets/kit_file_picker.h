#pragma once

#include "embedding/async/task.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace juce
{
class Component;
}

namespace tramelo
{

// The picker could not open because another one is still up.
class FilePickerAlreadyOpen : public std::runtime_error
{
public:
    FilePickerAlreadyOpen() : std::runtime_error("multiple_request") {}
};

// Picks one file of any type, or one folder. Replaced in tests.
class FilePicker
{
public:
    virtual ~FilePicker() = default;
    // The picked file, or none when the user cancelled. Fails with
    // FilePickerAlreadyOpen while another pick of this picker is up.
    virtual async::Task<std::optional<std::filesystem::path>> pickFile(std::string title) = 0;
    // The same for one folder.
    virtual async::Task<std::optional<std::filesystem::path>> pickFolder(std::string title) = 0;
};

// The kit's file chooser on the context's navigator, one at a time.
std::shared_ptr<FilePicker> makeKitFilePicker(juce::Component& context);

// The kit's chooser listing the files that match patterns ("*.tramelo;*.TRAMELO"),
// or only folders to pick one, starting in the home folder. Fails with
// FilePickerAlreadyOpen while `open` is set, which it holds while it is up; a
// context that is gone (null) shows nothing and answers as a cancel.
async::Task<std::optional<std::vector<std::filesystem::path>>> pickWithKitChooser(juce::Component* context,
                                                                                  std::shared_ptr<bool> open,
                                                                                  const std::string& title,
                                                                                  const std::string& patterns,
                                                                                  bool chooseFolder = false);

} // namespace tramelo
