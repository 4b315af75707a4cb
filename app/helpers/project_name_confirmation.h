#pragma once

#include <functional>
#include <string>

namespace tramelo
{

struct ConfirmDialogRequest
{
    std::string title;
    std::string message;
    std::string confirmLabel;
    std::string cancelLabel;
};

// Shows the application's confirmation dialog; true only when the user confirms
// (dismissing counts as false).
using ConfirmDialogPresenter = std::function<bool(const ConfirmDialogRequest&)>;

// Asks whether a rename may use the free name offered instead of the requested one.
bool confirmProjectNameConflict(const ConfirmDialogPresenter& showConfirmDialog, const std::string& offeredName);

} // namespace tramelo
