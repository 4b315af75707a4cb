#include "app/screens/projects/project_file_picker.h"

#include "app/screens/projects/projects_view_text.h"
#include "app/widgets/kit_file_chooser.h"
#include "embedding/async/completer.h"

namespace tramelo
{
namespace
{
class KitProjectFilePicker final : public ProjectFilePicker
{
public:
    explicit KitProjectFilePicker(juce::Component& contextToUse) : context(&contextToUse) {}

    async::Task<std::optional<std::vector<std::filesystem::path>>> pickProjectBundle() override
    {
        using Picked = std::optional<std::vector<std::filesystem::path>>;
        if (*open)
            return async::Task<Picked>::failed(std::make_exception_ptr(FilePickerAlreadyOpen()));
        // A context that is gone or not shown shows nothing: as a cancel.
        if (context == nullptr)
            return async::Task<Picked>::completed(std::nullopt);
        widgets::KitFileChooserOptions options;
        options.title = projects_view::translated("Import project");
        options.patterns = "*.tramelo;*.TRAMELO";
        options.folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
        *open = true;
        async::Completer<Picked> done("project file picker", false);
        widgets::KitFileChooser::show(*context, std::move(options)).then([open = open, done](Picked picked) {
            *open = false;
            done.complete(std::move(picked));
        });
        return done.task();
    }

private:
    juce::Component::SafePointer<juce::Component> context;
    // Shared with the chooser's answer, which may come after the picker went.
    std::shared_ptr<bool> open = std::make_shared<bool>(false);
};
} // namespace

std::shared_ptr<ProjectFilePicker> makeKitProjectFilePicker(juce::Component& context)
{
    return std::make_shared<KitProjectFilePicker>(context);
}

} // namespace tramelo
