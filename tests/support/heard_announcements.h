#pragma once

// What a screen reader would be told while this lives: the announcements'
// texts in order. The sink in place before comes back at the end.

#include "app/ui/reader_announcements.h"

#include <vector>

namespace tramelo::testing
{

class HeardAnnouncements
{
public:
    HeardAnnouncements() : before(ui::ReaderAnnouncements::setSink([this](const juce::String& text, auto) { texts.push_back(text); })) {}
    ~HeardAnnouncements() { ui::ReaderAnnouncements::setSink(std::move(before)); }
    HeardAnnouncements(const HeardAnnouncements&) = delete;
    HeardAnnouncements& operator=(const HeardAnnouncements&) = delete;

    std::vector<juce::String> texts;

private:
    ui::ReaderAnnouncements::Sink before;
};

} // namespace tramelo::testing
