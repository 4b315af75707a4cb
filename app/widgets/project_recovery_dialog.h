#pragma once

#include "app/ui/preferred_height.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tramelo::widgets
{

// The editor's list of recovery and missing-asset notices: a header with a
// close button, one card per notice (the rest line when there is none) and an
// optional retry button; the cards scroll. Texts come translated.
class ProjectRecoveryDialog : public juce::Component, public ui::PreferredHeight
{
public:
    enum class CardMark
    {
        none,
        loading,   // a small progress indicator
        warning,
        pending,   // a clock
    };

    struct Card
    {
        juce::String title;
        juce::String body;
        CardMark mark = CardMark::none;
        bool warningTint = false;   // orange instead of blue
    };

    struct Options
    {
        juce::String heading;     // "Project Recovery"
        std::vector<Card> cards;
        juce::String emptyText;   // shown when there are no cards
        std::optional<juce::String> retryLabel;
        // Required: onClose always, onRetry with a retry label; a missing one is refused when built.
        std::function<void()> onRetry;
        std::function<void()> onClose;
        juce::String closeTitle; // what assistive technology reads for the close button
    };

    // The width of the frame it is shown in, its padding included.
    static constexpr float width = 560.0f;

    explicit ProjectRecoveryDialog(Options options);
    ~ProjectRecoveryDialog() override;

    const Options& getOptions() const noexcept { return options; }
    juce::Button& getCloseButton() noexcept { return *closeButton; }
    juce::Button* getRetryButton() noexcept { return retryButton.get(); }

    float getPreferredHeight(float width) const override;
    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    class CardList;

    Options options;
    std::unique_ptr<juce::Component> headingText; // the painted heading, for readers
    std::unique_ptr<juce::Button> closeButton;
    std::unique_ptr<juce::TextButton> retryButton;
    std::unique_ptr<juce::Viewport> viewport;
    CardList* cardList = nullptr;
};

} // namespace tramelo::widgets
