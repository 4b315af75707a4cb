#pragma once

#include "app/ui/animation_controller.h"
#include "app/ui/kit_icon.h"
#include "app/widgets/kit_progress_ring.h"
#include "app/ui/primary_presses_only.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <optional>

namespace tramelo::widgets
{

// A button of the side rail, 52 x 52: idle, selected (blue glass) or
// primary (strong blue glass); hover and focus light an idle button, a
// press shrinks it to 97 %. Without a callback it is disabled. Updated in
// place, a change of background cross-fades (the new one fades in while
// growing from 96 %, the old one fades out while shrinking).
class TrameloDesktopRailIconButton : public ui::PrimaryClickButton
{
public:
    struct Options
    {
        juce::String label; // tooltip and accessible label, already translated
        bool selected = false;
        std::function<void()> onPressed;
        juce::String iconAsset;           // an SVG, recoloured
        std::optional<ui::KitIcon> icon;  // takes precedence over iconAsset
        bool primary = false;
        bool busy = false;                // shows a progress ring in place of the icon
    };

    enum class Background
    {
        idle,
        selected,
        primary
    };

    explicit TrameloDesktopRailIconButton(Options options);

    // Takes new options; the background cross-fades when its kind changes.
    void update(Options options);

    static constexpr int fadeInMs = 180, fadeOutMs = 140;
    static constexpr float fadeFromScale = 0.96f;

    // The background fading out (none when no cross-fade runs) and how far
    // the cross-fade is (0 = old only, 1 = new only).
    std::optional<Background> getOutgoingBackground() const noexcept;
    float getIncomingVisibility() const noexcept { return incoming.value(); }
    float getOutgoingVisibility() const noexcept { return outgoing.value(); }
    const KitProgressRing& getProgressRing() const noexcept { return ring; }

    Background getBackground() const noexcept;
    float getPressScale() const noexcept;
    const Options& getOptions() const noexcept { return options; }

    void paintButton(juce::Graphics& g, bool over, bool down) override;
    void buttonStateChanged() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void focusGained(FocusChangeType) override
    {
        pressKeys.focusGained();
        buttonStateChanged();
    }
    void focusLost(FocusChangeType) override { buttonStateChanged(); }

private:
    void paintBackground(juce::Graphics& g, Background kind, float alpha, float scale);
    void paintIcon(juce::Graphics& g);

    static Background backgroundOf(const Options& o) noexcept;
    void loadIcon();
    // The SVG in the colour, recoloured only when either changed.
    const juce::Drawable* tintedIcon(juce::Colour colour);

    Options options;
    // Every asset shown so far, parsed once (nullptr when missing): a tab
    // switch swaps between an icon and its active form.
    std::map<juce::String, std::unique_ptr<juce::Drawable>> loaded;
    std::unique_ptr<juce::Drawable> tinted;
    juce::String tintedAsset;
    juce::Colour tintedColour;
    ui::AnimationController hoverFill, press, incoming, outgoing;
    Background previous = Background::idle;
    KitProgressRing ring { *this };
};

} // namespace tramelo::widgets
