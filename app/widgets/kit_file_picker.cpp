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
        auto picking = pickWithKitChooser(context.getComponent(), open, title, "*");
        const auto picked = co_await picking;
        if (! picked.has_value() || picked->empty())
            co_return std::nullopt;
        co_return picked->front();
    }

private:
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
                                                                                  const std::string& patterns)
{
    using Picked = std::optional<std::vector<std::filesystem::path>>;
    if (*open)
        return async::Task<Picked>::failed(std::make_exception_ptr(FilePickerAlreadyOpen()));
    if (context == nullptr)
        return async::Task<Picked>::completed(std::nullopt);
    widgets::KitFileChooserOptions options;
    options.title = juce::String::fromUTF8(title.c_str());
    options.patterns = juce::String::fromUTF8(patterns.c_str());
    options.folder = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    *open = true;
    async::Completer<Picked> done("file picker", false);
    widgets::KitFileChooser::show(*context, std::move(options)).then([open, done](Picked picked) {
        *open = false;
        done.complete(std::move(picked));
    });
    return done.task();
}

} // namespace tramelo
