#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tramelo::widgets
{

// The project settings card that opens the recovery dialog: a title, a
// subtitle and a badge on the right with the notice count, or the "all
// clear" text when there is none. The texts come translated from the owner.
class ProjectRecoveryLauncherCard : public juce::Component
{
public:
    struct Options
    {
        juce::String title;        // "Recovery & Missing Assets"
        juce::String subtitle;     // "Review recovered backups and missing media/plugin notices."
        juce::String clearBadge;   // "Clear"
        std::function<void()> onTap; // required
    };

    explicit ProjectRecoveryLauncherCard(Options options);

    void setNoticeCount(std::int64_t count);
    juce::String getBadgeText() const;

    void paint(juce::Graphics& g) override;
    void mouseUp(const juce::MouseEvent& e) override;

private:
    Options options;
    std::int64_t noticeCount = 0;
};

} // namespace tramelo::widgets
