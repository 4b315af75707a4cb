#include "app/screens/audio_editor/plugins/plugin_folder_chooser.h"

#include "embedding/async/completer.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{
namespace
{
class PlatformPluginFolderChooser final : public PluginFolderChooser
{
public:
    async::Task<std::optional<std::filesystem::path>> chooseFolder(std::string title) override
    {
        using Chosen = std::optional<std::filesystem::path>;
        async::Completer<Chosen> done("plug-in folder chooser", false);
        // The chooser must outlive its callback: it is let go on the next message.
        current = std::make_unique<juce::FileChooser>(juce::String::fromUTF8(title.c_str()),
                                                      juce::File::getSpecialLocation(juce::File::userHomeDirectory));
        current->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                             [this, done](const juce::FileChooser& shown) {
                                 const auto folder = shown.getResult();
                                 done.complete(folder == juce::File() ? Chosen()
                                                                      : Chosen(folder.getFullPathName().toStdString()));
                                 juce::MessageManager::callAsync([finished = std::shared_ptr<juce::FileChooser>(std::move(current))] {});
                             });
        return done.task();
    }

private:
    std::unique_ptr<juce::FileChooser> current;
};
} // namespace

std::shared_ptr<PluginFolderChooser> makePlatformPluginFolderChooser()
{
    return std::make_shared<PlatformPluginFolderChooser>();
}

} // namespace tramelo
