#pragma once

// The frame of the signed-out pages: the full-bleed landscape background
// behind a transparent page, and the launch splash.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace tramelo::widgets
{

// Where the background is laid out: at least the display's logical size, so
// a window smaller than the display shows a centred crop and resizing the
// window never rescales the picture.
juce::Rectangle<float> fullBleedBackgroundBounds(juce::Rectangle<float> available, std::optional<juce::Point<float>> displaySize);

// The landscape background: a near-black backdrop with the picture covering a
// centred box of the full width and 541/646 of the height.
class TrameloAuthBackground final : public juce::Component
{
public:
    static constexpr double pictureHeightShare = 541.0 / 646.0;

    // Painted once per size and kept: the fields and buttons above it repaint
    // over it, and the landscape is drawn from paths.
    TrameloAuthBackground()
    {
        setInterceptsMouseClicks(false, false);
        setOpaque(true);
        setBufferedToImage(true);
    }
    void paint(juce::Graphics& g) override;
};

class TrameloAuthPageScaffold final : public juce::Component
{
public:
    // The display's logical size of the window, none when unknown (tests set it).
    using DisplaySize = std::function<std::optional<juce::Point<float>>()>;

    TrameloAuthPageScaffold(std::unique_ptr<juce::Component> body, std::optional<bool> resizeToAvoidBottomInset = std::nullopt,
                            DisplaySize displaySize = {});

    juce::Component& getBody() noexcept { return *body; }
    const TrameloAuthBackground& getBackground() const noexcept { return background; }
    std::optional<bool> getResizeToAvoidBottomInset() const noexcept { return resizeToAvoidBottomInset; }

    void resized() override;

private:
    TrameloAuthBackground background;
    std::unique_ptr<juce::Component> body;
    std::optional<bool> resizeToAvoidBottomInset;
    DisplaySize displaySize;
};

// The plain near-black screen shown while the session is being restored.
class TrameloLaunchSplash final : public juce::Component
{
public:
    static inline const juce::Colour colour { 0xFF090909 };
    TrameloLaunchSplash() { setOpaque(true); }
    void paint(juce::Graphics& g) override { g.fillAll(colour); }
};

} // namespace tramelo::widgets
