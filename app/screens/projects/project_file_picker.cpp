/*
 * Adapts the kit's file chooser to the ProjectFilePicker interface, handing each pick the context
 * component and one open flag shared by all picks of the same picker.
 */
#include "app/screens/projects/project_file_picker.h"

#include "app/screens/projects/projects_view_text.h"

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
        return pickWithKitChooser(context.getComponent(), open, projects_view::translated("Import project").toStdString(),
                                  "*.tramelo;*.TRAMELO");
    }

private:
    // Turns null once the component is deleted, so a late pick passes null and not a dangling
    // pointer.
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
