#include "app/helpers/project_name_confirmation.h"

#include "app/helpers/project_library_texts.h"
#include "app/l10n/l10n.h"
#include "app/widgets/app_popup.h"

namespace tramelo
{

ConfirmDialogPresenter appConfirmDialogPresenter(const juce::Component* owner)
{
    // A question asked after its view has gone (a background exit) answers no
    // instead of reaching for the dead view.
    const juce::Component::SafePointer<juce::Component> context(const_cast<juce::Component*>(owner));
    return [context](const ConfirmDialogRequest& request) {
        widgets::ConfirmDialogOptions options;
        options.cancelLabel = juce::String::fromUTF8(request.cancelLabel.c_str());
        options.localizeText = false; // translated by the caller, placeholders filled after
        const auto answer = widgets::showAppConfirmDialog(juce::String::fromUTF8(request.confirmLabel.c_str()), context.getComponent(),
                                                          juce::String::fromUTF8(request.message.c_str()),
                                                          juce::String::fromUTF8(request.title.c_str()), options);
        return answer.task().then([](std::optional<bool> confirmed) { return confirmed.value_or(false); });
    };
}

async::Task<bool> confirmProjectNameConflict(const ConfirmDialogPresenter& showConfirmDialog,
                                             const L10nContext& context,
                                             const std::string& offeredName)
{
    if (! showConfirmDialog)
        return async::Task<bool>::completed(false);
    namespace texts = project_library_texts;
    // Translated first: a name filled in before would never match the translation's key.
    ConfirmDialogRequest request { L10n::translate(context, texts::nameConflictTitle),
                                   L10n::translateWithParams(context, texts::nameConflictMessage, { { "name", offeredName } }),
                                   texts::saveAnyway, texts::cancel };
    return showConfirmDialog(request);
}

} // namespace tramelo
