#include "app/screens/projects/project_file_picker.h"

#include "embedding/async/completer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{
namespace
{
class PlatformProjectFilePicker final : public ProjectFilePicker
{
public:
    async::Task<std::optional<std::vector<std::filesystem::path>>> pickProjectBundle() override
    {
        if (chooser != nullptr)
            return async::Task<std::optional<std::vector<std::filesystem::path>>>::failed(std::make_exception_ptr(FilePickerAlreadyOpen()));
        async::Completer<std::optional<std::vector<std::filesystem::path>>> done("project file picker", false);
        chooser = std::make_unique<juce::FileChooser>(juce::String(), juce::File(), "*.tramelo;*.TRAMELO");
        // Pick only: the file's data is read by the import.
        chooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                             [this, done](const juce::FileChooser& picker) {
                                 const auto results = picker.getResults();
                                 std::optional<std::vector<std::filesystem::path>> picked;
                                 if (! results.isEmpty())
                                 {
                                     picked.emplace();
                                     for (const auto& file : results)
                                         picked->emplace_back(file.getFullPathName().toStdString());
                                 }
                                 juce::MessageManager::callAsync([this] { chooser.reset(); });
                                 done.complete(std::move(picked));
                             });
        return done.task();
    }

private:
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace

std::shared_ptr<ProjectFilePicker> makePlatformProjectFilePicker()
{
    return std::make_shared<PlatformProjectFilePicker>();
}

} // namespace tramelo
