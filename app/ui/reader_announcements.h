#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::ui
{

// Says a text to a screen reader at once, as a live region does when it
// appears. The platform's announcement by default; tests put a recording
// sink in its place, since the framework announces nothing on Linux.
class ReaderAnnouncements
{
public:
    using Sink = std::function<void(const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority)>;

    static void announce(const juce::String& text,
                         juce::AccessibilityHandler::AnnouncementPriority priority = juce::AccessibilityHandler::AnnouncementPriority::medium);

    // Replaces the sink; an empty sink restores the platform's. Returns the old one.
    static Sink setSink(Sink sink);

private:
    static inline Sink current;
};

} // namespace tramelo::ui
