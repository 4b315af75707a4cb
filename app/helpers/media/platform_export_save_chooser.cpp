#include "app/helpers/media/export_save_dialog.h"

#include "embedding/async/completer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <list>

namespace tramelo
{
namespace
{
class PlatformExportSaveChooser final : public ExportSaveChooser
{
public:
    async::Task<std::optional<std::filesystem::path>> chooseSavePath(std::string title, std::string suggestedFileName) override
    {
        using Chosen = std::optional<std::filesystem::path>;
        async::Completer<Chosen> done("export save chooser", false);
        const auto start = juce::File::getSpecialLocation(juce::File::userHomeDirectory)
                               .getChildFile(juce::String::fromUTF8(suggestedFileName.c_str()));
        auto& chooser = **open->emplace(open->end(),
                                       std::make_unique<juce::FileChooser>(juce::String::fromUTF8(title.c_str()), start, "*", true));
        // Asynchronous: the desktop's dialog is another program, the
        // framework's own a window of ours; neither holds the loop.
        chooser.launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                | juce::FileBrowserComponent::warnAboutOverwriting,
                            [done, choosers = std::weak_ptr<Choosers>(open)](const juce::FileChooser& answered) {
                                const auto result = answered.getResult();
                                done.complete(result == juce::File() ? Chosen()
                                                                     : Chosen(result.getFullPathName().toStdString()));
                                // The framework is still inside the chooser: it goes in a later turn.
                                juce::MessageManager::callAsync([choosers, gone = &answered] {
                                    if (const auto list = choosers.lock())
                                        list->remove_if([gone](const auto& each) { return each.get() == gone; });
                                });
                            });
        return done.task();
    }

private:
    using Choosers = std::list<std::unique_ptr<juce::FileChooser>>;
    // Shared with the answers, which may come after this chooser went.
    std::shared_ptr<Choosers> open = std::make_shared<Choosers>();
};
} // namespace

std::shared_ptr<ExportSaveChooser> makePlatformExportSaveChooser()
{
    return std::make_shared<PlatformExportSaveChooser>();
}

} // namespace tramelo
