#include "app/screens/audio_editor/plugins/plugin_folder_chooser.h"

#include "app/widgets/kit_file_picker.h"

#include <stdexcept>

namespace tramelo
{
namespace
{
// The kit's chooser, through the editor's one file picker: the same look as
// every other dialog of the editor, and never two pickers up at once.
class KitPluginFolderChooser final : public PluginFolderChooser
{
public:
    explicit KitPluginFolderChooser(std::shared_ptr<FilePicker> pickerToUse) : picker(std::move(pickerToUse)) {}

    async::Task<std::optional<std::filesystem::path>> chooseFolder(std::string title) override
    {
        return picker->pickFolder(std::move(title));
    }

private:
    std::shared_ptr<FilePicker> picker;
};
} // namespace

std::shared_ptr<PluginFolderChooser> makePluginFolderChooser(std::shared_ptr<FilePicker> picker)
{
    if (picker == nullptr)
        throw std::invalid_argument("The plug-in folder chooser needs a file picker.");
    return std::make_shared<KitPluginFolderChooser>(std::move(picker));
}

} // namespace tramelo
