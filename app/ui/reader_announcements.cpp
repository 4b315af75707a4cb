#include "app/ui/reader_announcements.h"

#include <utility>

namespace tramelo::ui
{
namespace
{
ReaderAnnouncements::Sink& announcementSink()
{
    static ReaderAnnouncements::Sink s;
    return s;
}
} // namespace

void ReaderAnnouncements::announce(const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    if (text.isEmpty())
        return;
    if (announcementSink() != nullptr)
        announcementSink()(text, priority);
    else
        juce::AccessibilityHandler::postAnnouncement(text, priority);
}

ReaderAnnouncements::Sink ReaderAnnouncements::setSink(Sink s)
{
    return std::exchange(announcementSink(), std::move(s));
}

} // namespace tramelo::ui
