/*
 * Sends spoken text to one shared static sink, or to JUCE's own announcement while that sink is
 * empty; empty text reaches neither of them.
 */
#include "app/ui/reader_announcements.h"

#include <utility>

namespace tramelo::ui
{

void ReaderAnnouncements::announce(const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    if (text.isEmpty())
        return;
    if (current != nullptr)
        current(text, priority);
    else
        juce::AccessibilityHandler::postAnnouncement(text, priority);
}

ReaderAnnouncements::Sink ReaderAnnouncements::setSink(Sink sink)
{
    return std::exchange(current, std::move(sink));
}

} // namespace tramelo::ui
