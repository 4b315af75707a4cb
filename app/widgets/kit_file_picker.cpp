/*
 * Opens the kit's file chooser as an awaitable pick and lets one run at a time. Both picker
 * methods go through pickOne, which awaits pickWithKitChooser and reduces its list to a single
 * path. A shared flag is raised before the chooser shows and lowered by its answer, so a second
 * pick in between fails.
 */
#include "app/widgets/kit_file_picker.h"

#include "app/widgets/kit_file_chooser.h"
#include "embedding/async/completer.h"

namespace tramelo
{
namespace
{
class KitFilePicker final : public FilePicker
{
public:
    explicit KitFilePicker(juce::Component& contextToUse) : context(&contextToUse) {}

    async::Task<std::optional<std::filesystem::path>> pickFile(std::string title) override
    {
        return pickOne(std::move(title), false);
    }

    async::Task<std::optional<std::filesystem::path>> pickFolder(std::string title) override
    {
        return pickOne(std::move(title), true);
    }

private:
    async::Task<std::optional<std::filesystem::path>> pickOne(std::string title, bool folder)
    {
        // The context and the flag are read before the wait and only locals after it, so the
        // answer can arrive once the picker is destroyed.
        auto picking = pickWithKitChooser(context.getComponent(), open, title, "*", folder);
        const auto picked = co_await picking;
        // A cancel (no value) and an empty list both answer none; front() on an empty vector is
        // undefined.
        if (! picked.has_value() || picked->empty())
            co_return std::nullopt;
        co_return picked->front();
    }

    juce::Component::SafePointer<juce::Component> context;
    // Shared with the chooser's answer, which may come after the picker went.
    std::shared_ptr<bool> open = std::make_shared<bool>(false);
};
} // namespace

std::shared_ptr<FilePicker> makeKitFilePicker(juce::Component& context)
{
    return std::make_shared<KitFilePicker>(context);
}

async::Task<std::optional<std::vector<std::filesystem::path>>> pickWithKitChooser(juce::Component* context,
                                                                                  std::shared_ptr<bool> open,
                                                                                  const std::string& title,
                                                                                  const std::string& patterns,
                                                                                  bool chooseFolder)
{
    using Picked = std::optional<std::vector<std::filesystem::path>>;
    // Checked before the context, so a pick during another one fails even when its context is
    // gone.
    if (*open)
        return async::Task<Picked>::failed(std::make_exception_ptr(FilePickerAlreadyOpen()));
    if (context == nullptr)
        return async::Task<Picked>::completed(std::nullopt);
    widgets::KitFileChooserOptions options;
    options.title = juce::String::fromUTF8(title.c_str());
    options.patterns = juce::String::fromUTF8(patterns.c_str());
    options.folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    if (chooseFolder)
        options.mode = widgets::KitFileChooserMode::folder;
    *open = true;
    async::Completer<Picked> done("file picker", false);
    // The flag is set by now because show answers at once when the context is in no navigator; set
    // afterwards, it could stay true and block later picks.
    widgets::KitFileChooser::show(*context, std::move(options)).then([open, done](Picked picked) {
        *open = false;
        done.complete(std::move(picked));
    });
    return done.task();
}

} // namespace tramelo
