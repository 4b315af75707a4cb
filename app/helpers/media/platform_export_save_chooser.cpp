/*
 * Asks for a save path through the kit's file chooser and hands the answer back as a task. The
 * chooser's result completes a completer, whose task is what the caller gets; a cancel or an empty
 * choice arrives there as no path.
 */
#include "app/helpers/media/export_save_dialog.h"

#include "app/widgets/kit_file_chooser.h"
#include "embedding/async/completer.h"

namespace tramelo
{
namespace
{
class KitExportSaveChooser final : public ExportSaveChooser
{
public:
    explicit KitExportSaveChooser(juce::Component& contextToUse) : context(&contextToUse) {}

    async::Task<std::optional<std::filesystem::path>> chooseSavePath(std::string title, std::string suggestedFileName) override
    {
        using Chosen = std::optional<std::filesystem::path>;
        // A context that is gone shows nothing: as a cancel.
        if (context == nullptr)
            return async::Task<Chosen>::completed(std::nullopt);
        widgets::KitFileChooserOptions options;
        options.title = juce::String::fromUTF8(title.c_str());
        options.patterns = "*";
        options.folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        options.mode = widgets::KitFileChooserMode::save;
        options.fileName = juce::String::fromUTF8(suggestedFileName.c_str());
        async::Completer<Chosen> done("export save chooser", false);
        // The lambda holds its own copy of the completer, as the local one is gone once this
        // method returns.
        widgets::KitFileChooser::show(*context, std::move(options)).then([done](std::optional<widgets::KitFileChoice> chosen) {
            done.complete(chosen.has_value() && ! chosen->empty() ? Chosen(chosen->front()) : Chosen());
        });
        return done.task();
    }

private:
    // Turns null when the component is deleted, so this chooser may outlive it.
    juce::Component::SafePointer<juce::Component> context;
};
} // namespace

std::shared_ptr<ExportSaveChooser> makePlatformExportSaveChooser(juce::Component& context)
{
    return std::make_shared<KitExportSaveChooser>(context);
}

} // namespace tramelo
