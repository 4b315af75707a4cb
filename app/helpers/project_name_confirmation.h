#pragma once

#include "app/l10n/l10n_context.h"
#include "embedding/async/task.h"

#include <functional>
#include <string>

namespace juce
{
class Component;
}

namespace tramelo
{

// What the confirmation dialog shows. The title and message are shown as
// given, already in the user's language (a message with a placeholder must be
// translated before the value is filled in); the button labels are the
// English texts the dialog translates, as the kit's dialog does.
struct ConfirmDialogRequest
{
    std::string title;
    std::string message;
    std::string confirmLabel;
    std::string cancelLabel;
};

// Shows the application's confirmation dialog; completes once it closes with
// true only when the user confirmed (dismissing counts as false).
using ConfirmDialogPresenter = std::function<async::Task<bool>(const ConfirmDialogRequest&)>;

// The application's confirmation dialog (the kit's), over the root navigator
// of the context component; false at once when there is none.
ConfirmDialogPresenter appConfirmDialogPresenter(const juce::Component* context);

// Asks whether a rename may use the free name offered instead of the
// requested one, in the language of the context.
async::Task<bool> confirmProjectNameConflict(const ConfirmDialogPresenter& showConfirmDialog,
                                             const L10nContext& context,
                                             const std::string& offeredName);

} // namespace tramelo
