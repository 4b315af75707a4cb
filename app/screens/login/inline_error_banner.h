#pragma once

#include "app/screens/login/sheet_column.h"
#include "app/ui/reader_announcements.h"
#include "app/ui/tr.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tramelo
{

// One sign-in message: a rounded red-tinted glass strip with an error icon and
// the message, translated when shown. Its owner announces it as it appears,
// as a live region is.
class InlineErrorBanner final : public juce::Component, public ui::PreferredHeight
{
public:

    explicit InlineErrorBanner(juce::String englishMessage) : message(std::move(englishMessage))
    {
        setAccessible(true);
        setTitle(shownText());
        setInterceptsMouseClicks(false, false);
    }

    const juce::String& getMessage() const noexcept { return message; }
    juce::String shownText() const { return ui::trAccountMessage(message); }
    void announce() const { ui::ReaderAnnouncements::announce(shownText()); }

    // A long message or a translation of several lines makes the strip taller.
    float getPreferredHeight(float width) const override { return errorStripHeight(shownText(), width); }
    void paint(juce::Graphics& g) override { paintErrorStrip(g, getLocalBounds(), shownText(), 14.0f); }

private:
    juce::String message;
};

} // namespace tramelo
