#pragma once

#include "app/ui/route.h"
#include "app/ui/route_result.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo::widgets
{

// The dialog shown while long work runs: a progress ring and a message, no
// way for the user to close it. The handle closes exactly the dialog it was
// given for: when other routes were pushed over it, or it is gone already,
// closing never touches another route.
class LoadingDialogHandle
{
public:
    LoadingDialogHandle() = default;

    // Whether a dialog was shown at all (the context was inside a navigator).
    bool wasShown() const noexcept { return shown; }
    // Whether the dialog is still on screen and not closing.
    bool isOpen() const;
    // Closes this dialog; nothing when it is closed or was never shown.
    void close() const;
    // Completes (with true) when the dialog has closed, however it closed.
    const ui::RouteResult<bool>& closed() const noexcept { return whenClosed; }

private:
    friend LoadingDialogHandle showLoadingDialog(const juce::Component*, const juce::String&);

    juce::Component::SafePointer<ui::Route> route;
    ui::RouteResult<bool> whenClosed = ui::RouteResult<bool>::completed(true);
    bool shown = false;
};

// Shows the loading dialog on the root navigator of the context. The message
// is looked up in L10n once more, so callers may pass it translated or not.
LoadingDialogHandle showLoadingDialog(const juce::Component* context, const juce::String& message);

} // namespace tramelo::widgets
