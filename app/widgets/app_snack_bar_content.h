#pragma once

#include "app/widgets/app_toast_body.h"

namespace tramelo::widgets
{

// The notice made by showAppSnackBar: the message as plain text, the tone
// and the close callback, without an action.
class AppSnackBarContent : public AppToastBody
{
public:
    AppSnackBarContent(const juce::String& m, std::function<void()> onClose, AppPopupTone tone)
        : AppToastBody(makeMessageText(m), tone, std::move(onClose)), message(m)
    {
    }

    const juce::String& getMessage() const noexcept { return message; }

private:
    juce::String message;
};

} // namespace tramelo::widgets
