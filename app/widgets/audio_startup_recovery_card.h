#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

namespace tramelo
{

// Laid over the whole editor when audio could not start after the last
// attempt: a dimmed barrier and a centred card with Retry and Back. It keeps
// no state of its own; the editor rebuilds it (or calls update) whenever its
// texts or its retrying flag change, and passes the texts translated.
class AudioStartupRecoveryCard : public juce::Component
{
public:
    struct Inputs
    {
        std::string title;      // "Audio couldn't start."
        std::string message;    // "Audio is unavailable, so this project has not loaded. ..."
        std::string retryLabel; // "Retry"
        std::string backLabel;  // "Back"
        // Both required: the buttons are always shown.
        std::function<void()> onRetry;
        std::function<void()> onBack;
        // While true both buttons are disabled and Retry shows a spinner.
        bool retrying = false;
    };

    static constexpr const char* overlayId = "editor_audio_startup_recovery_overlay";
    static constexpr const char* retryId = "editor_audio_startup_retry";
    static constexpr const char* backId = "editor_audio_startup_back";
    static constexpr const char* labelId = "label";
    static constexpr const char* progressId = "progress";

    static constexpr int maximumCardWidth = 440;
    static constexpr int sideBySideMinimumWidth = 300;
    static constexpr int minimumButtonHeight = 48;
    static constexpr juce::uint8 barrierAlpha = 0xB8;

    explicit AudioStartupRecoveryCard(Inputs inputs);
    ~AudioStartupRecoveryCard() override;

    void update(Inputs inputs);

    // Where the buttons are laid out, for the side-by-side or stacked choice.
    juce::Rectangle<int> buttonArea() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    class RecoveryButton;
    class Panel;

    void focusRetryIfShowing();
    void announceIfNewlyShown();

    Inputs current;
    bool announced = false;
    std::unique_ptr<Panel> panel;
    juce::Viewport scroller;
};

} // namespace tramelo
